/* A command-line driver for the media module's writers, so that tests in other languages can
 * produce its files: wendrel_tool KIND PATH ARGS..., exit status 0 written, 1 not written, 2 usage.
 * A text argument spelled "(null)" is passed as a null pointer. */
#include "media/qor_wendrel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Turns command-line words into one call of the media module and its result into an exit status.
   Small converters parse the arguments, and main picks the call by kind and exact argument count.
   Numbers follow strtod, so "inf" and "nan" reach the writers, and a word that is no number
   becomes 0 without an error. */
static double number(const char* s) { return strtod(s, NULL); }
static int integer(const char* s) { return (int)strtol(s, NULL, 10); }
static const char* text(const char* s) { return strcmp(s, "(null)") == 0 ? NULL : s; }

/* Prints to stderr, which keeps stdout for the fingerprint, and returns the exit status for main
   to pass on. */
static int usage(void) {
  fputs(
      "usage: wendrel_tool wav PATH SECONDS BASE_HZ PHASE DEPTH GAIN RATE VOICES\n"
      "       wendrel_tool ppm PATH WIDTH HEIGHT T PHASE OFFSET TERMS\n"
      "       wendrel_tool midi PATH BPM SEED STEPS CHANNELS\n"
      "       wendrel_tool world PATH SEED EQR OBJECTS SIZE\n"
      "       wendrel_tool project PATH SEED BASE_HZ BPM EQR SYMBOLS INSTRUMENTS STEPS\n"
      "       wendrel_tool manifest PATH PROJECT AUDIO IMAGE MIDI WORLD FINGERPRINT\n"
      "       wendrel_tool fingerprint TEXT X Y M N\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  /* Must come first: argv[1] and a[0] are read below without another check. */
  if (argc < 3) return usage();
  const char* kind = argv[1];
  char** a = argv + 2;
  /* Counts PATH too, so wav needs 8: the path and seven parameters. */
  const int n = argc - 2;
  int written;
  if (strcmp(kind, "wav") == 0 && n == 8) {
    written = qor_wendrel_write_wav(a[0], number(a[1]), number(a[2]), number(a[3]), number(a[4]),
                                    number(a[5]), integer(a[6]), integer(a[7]));
  } else if (strcmp(kind, "ppm") == 0 && n == 7) {
    written = qor_wendrel_write_ppm(a[0], integer(a[1]), integer(a[2]), number(a[3]), number(a[4]),
                                    number(a[5]), integer(a[6]));
  } else if (strcmp(kind, "midi") == 0 && n == 5) {
    written =
        qor_wendrel_write_midi(a[0], number(a[1]), number(a[2]), integer(a[3]), integer(a[4]));
  } else if (strcmp(kind, "world") == 0 && n == 5) {
    written =
        qor_wendrel_write_world(a[0], number(a[1]), number(a[2]), integer(a[3]), integer(a[4]));
  } else if (strcmp(kind, "project") == 0 && n == 8) {
    /* Only the seed goes through text(); a path spelled "(null)" is an ordinary file name. */
    written = qor_wendrel_write_project(a[0], text(a[1]), number(a[2]), number(a[3]), number(a[4]),
                                        integer(a[5]), integer(a[6]), integer(a[7]));
  } else if (strcmp(kind, "manifest") == 0 && n == 7) {
    written = qor_wendrel_write_bundle_manifest(a[0], text(a[1]), text(a[2]), text(a[3]),
                                                text(a[4]), text(a[5]), text(a[6]));
  } else if (strcmp(kind, "fingerprint") == 0 && n == 5) {
    /* Pads to 16 hex digits, the form the manifest test uses. The cast matches %llx whatever type
       the 64-bit result has. */
    printf("%016llx\n", (unsigned long long)qor_wendrel_fingerprint(
                            text(a[0]), number(a[1]), number(a[2]), integer(a[3]), integer(a[4])));
    return 0;
  } else {
    /* Reached by an unknown kind and by a known kind with the wrong number of arguments. */
    return usage();
  }
  return written == 1 ? 0 : 1;
}
