/* A program outside the project built against the installed headers and libraries: a few values
 * of each library and one file written by a writer. Exits 1 on any mismatch. */
#include <qor_mathbridge.h>
#include <qor_wendrel.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(const char* what, int ok) {
  if (!ok) {
    printf("failed: %s\n", what);
    ++failures;
  }
}

/* Writes a one-step MIDI file into dir and checks its size and first bytes. */
static void check_midi(const char* dir) {
  char path[4096];
  unsigned char head[4];
  FILE* f;
  long size;
  snprintf(path, sizeof path, "%s/consumer.mid", dir);
  expect("write_midi", qor_wendrel_write_midi(path, 120, 0, 1, 1) == 1);
  f = fopen(path, "rb");
  expect("midi file opens", f != NULL);
  if (f == NULL) return;
  expect("midi marker", fread(head, 1, 4, f) == 4 && memcmp(head, "MThd", 4) == 0);
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fclose(f);
  remove(path);
  expect("midi size", size == 161);
}

int main(int argc, char** argv) {
  expect("math abi version", qor_math_abi_version() == 2 && QOR_MATH_ABI_VERSION == 2);
  expect("finite hash", qor_finite_hash("abc") == 94056637u);
  expect("finite index", qor_finite_index(-1) == (int64_t)QOR_FINITE_INFINITY - 1);
  expect("isn(0)", qor_isn(0) == 0.0);
  expect("ics(0)", qor_ics(0) == 2.0);
  expect("meum", qor_meum() == 1.1975807343385265);
  expect("wendrel abi version", qor_wendrel_abi_version() == 1 && QOR_WENDREL_ABI_VERSION == 1);
  expect("fingerprint", qor_wendrel_fingerprint("abc", 440, 120, 4, 16) == 0x35D0748BD7B28F95ULL);
  check_midi(argc > 1 ? argv[1] : ".");
  if (failures == 0) printf("ok\n");
  return failures == 0 ? 0 : 1;
}
