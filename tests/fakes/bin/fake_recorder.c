// A program stand-in for the shell tests, started as the interpreter of a
// script that holds only its first line:
//
//   #!/path/to/fake_recorder MODE
//
// It writes what the program was given to standard output, as these sh
// lines would ($0 being the script):
//
//   args         printf '%s:' "$#"; printf '[%s]' "$@"; printf '\n'
//   args-input   printf '%s:' "$#"; printf '[%s]' "$@"; printf '<%s>\n' "$(cat; echo .)"
//   named        printf '%s %s:' "${0##*/}" "$#"; printf '[%s]' "$@"; printf '\n'
//   named-input  the same, with <input.> before the new line when the input
//                is a pipe or a file
//
// One small static process in place of a shell and the programs it starts:
// the tests start thousands of them.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char out[1 << 16];
static size_t used;

static void Flush(void) {
  for (size_t at = 0; at < used;) {
    ssize_t n = write(1, out + at, used - at);
    if (n <= 0) _exit(1);
    at += (size_t)n;
  }
  used = 0;
}

static void Put(const char* s, size_t n) {
  while (n > 0) {
    if (used == sizeof out) Flush();
    size_t k = sizeof out - used < n ? sizeof out - used : n;
    memcpy(out + used, s, k);
    used += k;
    s += k;
    n -= k;
  }
}

static void PutText(const char* s) { Put(s, strlen(s)); }

static void PutCount(int n) {
  char digits[16];
  int k = sizeof digits;
  do digits[--k] = (char)('0' + n % 10);
  while ((n /= 10) > 0);
  Put(digits + k, sizeof digits - (size_t)k);
}

// The input as $(cat; echo .) has it before the dot.
static void PutInput(void) {
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] != '\0') Put(buf + i, 1);  // the shell drops NUL bytes
  }
}

int main(int argc, char** argv) {
  // argv: the recorder, MODE, the script, then the program's arguments.
  if (argc < 3) return 2;
  const char* mode = argv[1];
  const char* script = argv[2];
  const int named = strncmp(mode, "named", 5) == 0;
  const int input = strcmp(mode, "args-input") == 0 || strcmp(mode, "named-input") == 0;
  if (named) {
    const char* slash = strrchr(script, '/');
    PutText(slash ? slash + 1 : script);
    Put(" ", 1);
  }
  PutCount(argc - 3);
  Put(":", 1);
  if (argc == 3) Put("[]", 2);
  for (int i = 3; i < argc; ++i) {
    Put("[", 1);
    PutText(argv[i]);
    Put("]", 1);
  }
  struct stat st;
  if (input && (!named || (fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))))) {
    Put("<", 1);
    PutInput();
    Put(".>", 2);
  }
  Put("\n", 1);
  Flush();
  return 0;
}
