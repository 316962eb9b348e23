#!/usr/bin/env bash
# Saves what domain commands answer without reaching the service — dry runs
# (JSON and human), bad flag values of each kind, unknown and missing flags,
# high-risk commands without --yes, flows that stop before their first call —
# one file per command line (standard output, standard error and exit
# status), so two builds can be compared byte for byte:
#
#   bash bench/command_outputs.sh build/brivant-channel-cli /tmp/before
#   (change, rebuild)
#   bash bench/command_outputs.sh build/brivant-channel-cli /tmp/after
#   diff -r /tmp/before /tmp/after
. "$(dirname "$0")/outputs_lib.sh"

# A flow's session names a random id (only whether one was made counts),
# and the temporary home folder differs from run to run.
scrub() { sed -i -E 's/f-[0-9a-f]{8}/f-ID/g; s#'"$home"'#HOME#g' "$@"; }

# Dry runs: text, int, bool, list and enum flags, defaults left out.
run manage get-guild-info --guild-id 123 --dry-run -j
run manage get-guild-info --guild-id 123 --dry-run
run manage guild-member-search --guild-id 1 --keyword 猫 --dry-run -j
run manage guild-member-search --guild-id 1 --keyword 猫 --num 5 --dry-run -j
run manage search-guild-content --keyword x --scope feed --dry-run -j
run manage kick-guild-member --guild-id 1 --member-tinyids a --member-tinyids b,c --blacklist \
  --revoke-msgs 7d --yes --dry-run -j
run manage kick-guild-member --guild-id 1 --tiny-id 9 --blacklist=false --yes --dry-run
run manage delete-channel --guild-id 1 --channel-ids 5 --channel-ids 6 -y -d -j
run manage update-join-guild-setting --guild-id 1 --join-type JOIN_GUILD_TYPE_QUIZ --dry-run -j
run manage push-group-dm-msg --peer-tiny-id 1 --source-guild-id 2 --text hi --dry-run -j
run manage create-theme-private-guild --image-path a.png --community-type 私密 --dry-run -j
run manage deal-notice --notice-id 7 --action-id agree --dry-run -j
run manage notices-on --confirm --dry-run -j
run feed get-guild-feeds --guild-id 1 --get-type 1 --count 3 --dry-run -j
run feed get-feed-comments --feed-id B_1 --rank-type 2 --dry-run -j
run feed publish-feed --guild-id 1 --channel-id 2 --content hi --image a.png --image b.png \
  --at-user 1:x --link 'https://a|b' --topic-name t --dry-run -j
run feed alter-feed --feed-id B_1 --guild-id 1 --channel-id 2 --create-time 3 --clear-images --dry-run -j
run feed do-like --like-type 3 --feed-id B_1 --comment-id c --feed-author-id a --feed-create-time 1 \
  --comment-author-id u --comment-like-count 4 --dry-run -j
run feed del-feed --feed-id B_1 --guild-id 1 --channel-id 2 --create-time 3 --yes --dry-run -j
run feed get-notices --dry-run

# Values the parser refuses.
run manage guild-member-search --guild-id 1 --keyword x --num abc -j
run manage guild-member-search --guild-id 1 --keyword x --num 1.5
run feed get-guild-feeds --guild-id 1 --get-type x -j
run manage kick-guild-member --guild-id 1 --blacklist=maybe --yes -j
run feed alter-feed --feed-id B_1 --clear-videos=2 -j
run feed publish-feed --image -j
run manage get-guild-info --nope 1 -j
run manage get-guild-info -z -j
run feed get-feed-detail --feed-id -j

# Values the flag checks refuse.
run feed get-guild-feeds --guild-id 1 --get-type 3 --dry-run -j
run feed do-comment --comment-type 7 --dry-run -j
run manage search-guild-content --keyword x --scope nowhere --dry-run -j
run manage kick-guild-member --guild-id 1 --revoke-msgs 1d --yes --dry-run -j
run manage update-join-guild-setting --guild-id 1 --join-type OPEN --dry-run -j
run manage deal-notice --action-id maybe --dry-run -j
run feed get-guild-feeds --guild-id abc --dry-run -j
run feed get-guild-feeds --guild-id ' 12 ' --dry-run -j
run feed move-feed --guild-id 1 --channel-id 2x --original-channel-id 3 --feed-id B --dry-run -j

# Missing required flags: text, list, enum, and their order.
run manage get-guild-info --dry-run -j
run manage get-guild-info --guild-id '' --dry-run -j
run manage add-role-members --guild-id 1 --role-id 2 --dry-run -j
run manage update-join-guild-setting --guild-id 1 --dry-run -j
run feed del-feed --yes --dry-run -j
run feed do-like --dry-run

# High-risk commands without --yes.
run manage kick-guild-member --guild-id 1 --tiny-id 9 -j
run manage leave-guild --guild-id 1 -j
run manage remove-admin --guild-id 1 --tiny-ids 2 -j
run feed del-feed --feed-id B_1 --guild-id 1 --channel-id 2 --create-time 3 -j
run feed del-feed --feed-id B_1 --guild-id 1 --channel-id 2 --create-time 3 --dry-run -j

# Flows: the flag checks of a step and the pause before a high-risk step.
mkdir -p "$home/flows"
cat >"$home/flows/risky.yaml" <<'YAML'
name: risky
steps:
  - run:
      action: kiv.feed.del-feed
      set: {feed_id: B_1, guild_id: "1", channel_id: "2", create_time: "3"}
YAML
cat >"$home/flows/missing.yaml" <<'YAML'
name: missing
steps:
  - run:
      action: kiv.manage.get-guild-info
      set: {}
YAML
cat >"$home/flows/enum.yaml" <<'YAML'
name: enum
steps:
  - run:
      action: kiv.feed.get-guild-feeds
      set: {guild_id: "1", get_type: "9"}
YAML
cat >"$home/flows/uint.yaml" <<'YAML'
name: uint
steps:
  - run:
      action: kiv.feed.get-guild-feeds
      set: {guild_id: abc}
YAML
for f in risky missing enum uint; do
  run flow validate "flows/$f.yaml"
  run flow run "flows/$f.yaml" --json
done
echo "$n command lines saved in $out"
