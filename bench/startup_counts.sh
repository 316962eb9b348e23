#!/usr/bin/env bash
# Start-up cost in figures that a busy machine does not blur: instructions
# executed (callgrind) and page faults (perf stat, median of several runs),
# with task-clock as a wall figure, for `/bin/true` and for each program given
# (for example a build before and after a change), side by side in one run.
# Goals: `version -j` within 0.40 M instructions and 100 page faults (with
# the environment the script is run in and with a desktop session's, made up
# below), a business command's `--dry-run` under 1.5 M instructions.
#
#   bash bench/startup_counts.sh [program...]   (default build/brivant-channel-cli)
set -euo pipefail

bins=("$@")
[[ ${#bins[@]} -gt 0 ]] || bins=("$(dirname "$0")/../build/brivant-channel-cli")
runs="${RUNS:-21}"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

lines=(
  "version -j"
  "--help"
  "manage get-guild-info --guild-id 1 --dry-run -j"
  "feed get-guild-feeds --guild-id 1 --dry-run -j"
)

# A desktop session's environment: 59 variables, 4.3 KiB, half of it a long
# LS_COLORS (archive, picture, sound, video and document suffixes coloured).
ls_colors="rs=0:di=01;34:ln=01;36:mh=00:pi=40;33:so=01;35:do=01;35:bd=40;33;01:cd=40;33;01:or=40;31;01:mi=00"
ls_colors+=":su=37;41:sg=30;43:ca=00:tw=30;42:ow=34;42:st=37;44:ex=01;32"
for suffixes in "01;31:tar tgz arc arj taz lha lz4 lzh lzma tlz txz tzo t7z zip z dz gz lrz lz lzo xz zst tzst bz2 bz \
tbz tbz2 tz deb rpm jar war ear sar rar alz ace zoo cpio 7z rz cab wim swm dwm esd" \
  "01;35:avif jpg jpeg mjpg mjpeg gif bmp pbm pgm ppm tga xbm xpm tif tiff png svg svgz mng pcx mov mpg mpeg m2v \
mkv webm webp ogm mp4 m4v mp4v vob qt nuv wmv asf rm rmvb flc avi fli flv gl dl xcf xwd yuv cgm emf ogv ogx" \
  "00;36:aac au flac m4a mid midi mka mp3 mpc ogg ra wav oga opus spx xspf" "00;90:bak crdownload dpkg-dist \
dpkg-new dpkg-old dpkg-tmp old orig part rej rpmnew rpmorig rpmsave swp tmp ucf-dist ucf-new ucf-old" \
  "00;33:pdf ps eps dvi tex odt ods odp odg doc docx xls xlsx ppt pptx epub djvu rtf md txt csv json yaml yml toml \
xml html htm css js mjs ts tsx py rb pl sh bash zsh c h cc cpp hpp go rs java kt swift lua sql php ini conf cfg log \
ico cur psd heic heif jxl raw cr2 nef orf arw dng sqlite db iso img ttf"; do
  for suffix in ${suffixes#*:}; do ls_colors+=":*.$suffix=${suffixes%%:*}"; done
done
desktop=(
  "HOME=$home" "PATH=$home/.local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games:/snap/bin"
  "LS_COLORS=$ls_colors" "COLORTERM=truecolor" "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"
  "DESKTOP_SESSION=ubuntu" "DISPLAY=:0" "GDMSESSION=ubuntu" "GJS_DEBUG_OUTPUT=stderr"
  "GJS_DEBUG_TOPICS=JS ERROR;JS LOG" "GNOME_DESKTOP_SESSION_ID=this-is-deprecated" "GNOME_SETUP_DISPLAY=:1"
  "GNOME_SHELL_SESSION_MODE=ubuntu" "GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/5d1c4e7a_2b1f_4d3e_9c8a_0f6e2d7b1a93"
  "GNOME_TERMINAL_SERVICE=:1.102" "GPG_AGENT_INFO=/run/user/1000/gnupg/S.gpg-agent:0:1" "GTK_MODULES=gail:atk-bridge"
  "IM_CONFIG_PHASE=1" "INVOCATION_ID=0c6b1f4e9a2d4c7e8b3f5a1d2e4c6b8a" "JOURNAL_STREAM=8:41322" "LANG=en_US.UTF-8"
  "LC_ADDRESS=de_DE.UTF-8" "LC_IDENTIFICATION=de_DE.UTF-8" "LC_MEASUREMENT=de_DE.UTF-8" "LC_MONETARY=de_DE.UTF-8"
  "LC_NAME=de_DE.UTF-8" "LC_NUMERIC=de_DE.UTF-8" "LC_PAPER=de_DE.UTF-8" "LC_TELEPHONE=de_DE.UTF-8"
  "LC_TIME=de_DE.UTF-8" "LESSCLOSE=/usr/bin/lesspipe %s %s" "LESSOPEN=| /usr/bin/lesspipe %s" "LOGNAME=user"
  "MANAGERPID=1873" "OLDPWD=/home/user" "PWD=/home/user/src" "QT_ACCESSIBILITY=1" "QT_IM_MODULE=ibus"
  "SESSION_MANAGER=local/desk:@/tmp/.ICE-unix/2035,unix/desk:/tmp/.ICE-unix/2035" "SHELL=/bin/bash" "SHLVL=1"
  "SSH_AGENT_LAUNCHER=gnome-keyring" "SSH_AUTH_SOCK=/run/user/1000/keyring/ssh" "SYSTEMD_EXEC_PID=2052"
  "TERM=xterm-256color" "USER=user" "USERNAME=user" "VTE_VERSION=7006" "WINDOWPATH=2"
  "XAUTHORITY=/run/user/1000/gdm/Xauthority" "XDG_CONFIG_DIRS=/etc/xdg/xdg-ubuntu:/etc/xdg"
  "XDG_CURRENT_DESKTOP=ubuntu:GNOME" "XDG_DATA_DIRS=/usr/share/ubuntu:/usr/share/gnome:/usr/local/share/:/usr/share/"
  "XDG_MENU_PREFIX=gnome-" "XDG_RUNTIME_DIR=/run/user/1000" "XDG_SESSION_CLASS=user" "XDG_SESSION_DESKTOP=ubuntu"
  "XDG_SESSION_TYPE=wayland" "XMODIFIERS=@im=ibus"
)
# Rows run in that environment instead of the script's own.
desktop_lines=("version -j")

# Instructions of one command line under callgrind, in millions.
instructions() {  # command words...
  if ! command -v valgrind >/dev/null; then echo "-"; return; fi
  ${wrap[@]+"${wrap[@]}"} valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
    awk '/refs:/ {gsub(",", "", $4); printf "%.3f", $4 / 1e6}'
}

# Median page faults and task-clock (ms) over $runs runs, as "faults ms".
faults() {  # command words...
  if ! perf stat -e page-faults true >/dev/null 2>&1; then echo "- -"; return; fi
  local i
  for ((i = 0; i < runs; i++)); do
    ${wrap[@]+"${wrap[@]}"} perf stat -x, -e task-clock,page-faults "$@" 2>&1 >/dev/null </dev/null |
      awk -F, '/task-clock/ {t = $1} /page-faults/ {f = $1} END {print f, t}'
  done >"$home/runs"
  local m=$(((runs + 1) / 2))
  echo "$(cut -d' ' -f1 "$home/runs" | sort -n | sed -n "${m}p") $(cut -d' ' -f2 "$home/runs" | sort -g | sed -n "${m}p")"
}

# The command that sets up a row's environment (none: the script's own).
wrap=()
# One row: the command line's figures.
row() {  # label, command words...
  local label="$1" f t
  shift
  read -r f t < <(faults "$@")
  printf '%-60s %12s %12s %10s\n' "$label" "$(instructions "$@")" "$f" "$t"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-60s %12s %12s %10s\n' "command line" "M instr" "page faults" "task ms"
row /bin/true /bin/true
wrap=(env -i "${desktop[@]}")
row "/bin/true (desktop environment)" /bin/true
wrap=()
for bin in "${bins[@]}"; do
  for line in "${lines[@]}"; do
    # shellcheck disable=SC2086
    row "$bin $line" "$bin" $line
  done
  wrap=(env -i "${desktop[@]}")
  for line in "${desktop_lines[@]}"; do
    # shellcheck disable=SC2086
    row "$bin $line (desktop environment)" "$bin" $line
  done
  wrap=()
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
