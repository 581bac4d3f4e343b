/* The media module from C: the header compiles as C, every function links from the shared
 * library, and each writer produces a file of the expected size. Exits 1 on any mismatch. */
#include "media/qor_wendrel.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Calls the module from plain C in one straight run: the functions that only return or fill
   memory, then the writers into the current directory, then the removal of their files. A failed
   check adds to a shared counter and the run goes on, so one run reports every mismatch before
   main turns the counter into the exit status. */
static int failures = 0;

static void expect(const char* what, int ok) {
  if (!ok) {
    printf("failed: %s\n", what);
    ++failures;
  }
}

/* Gives -1 for a file that cannot be opened; no expected size matches that, so a missing file
   fails its check. */
static long file_size(const char* path) {
  FILE* f = fopen(path, "rb");
  long size;
  if (f == NULL) return -1;
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fclose(f);
  return size;
}

int main(void) {
  unsigned char header[QOR_WENDREL_WAV_HEADER_SIZE];
  const char* wav = "wendrel_c_test.wav";
  const char* ppm = "wendrel_c_test.ppm";
  const char* mid = "wendrel_c_test.mid";
  const char* world = "wendrel_c_test_world.json";
  const char* project = "wendrel_c_test_project.json";
  const char* bundle = "wendrel_c_test_bundle.json";

  expect("abi version", qor_wendrel_abi_version() == QOR_WENDREL_ABI_VERSION);
  expect("mix64(0)", qor_wendrel_mix64(0) == 0);
  expect("fingerprint", qor_wendrel_fingerprint("abc", 440, 120, 4, 16) == 0x35D0748BD7B28F95ULL);
  expect("canonical_hz", qor_wendrel_canonical_hz(440, 0, 0, 0) == 440.0);
  qor_wendrel_wav_header(header, 8000, 16);
  /* Sizes are little-endian: 16 data bytes make the RIFF size 36 + 16 = 52, which fits in byte 4. */
  expect("wav header", memcmp(header, "RIFF", 4) == 0 && header[4] == 52 && header[40] == 16);

  expect("write_wav", qor_wendrel_write_wav(wav, 0.001, 440, 0, 0, 1, 8000, 2) == 1);
  expect("wav size", file_size(wav) == 44 + 16);
  expect("write_ppm", qor_wendrel_write_ppm(ppm, 2, 2, 0, 0, 0, 4) == 1);
  expect("ppm size", file_size(ppm) == 11 + 12);
  expect("write_midi", qor_wendrel_write_midi(mid, 120, 0, 1, 1) == 1);
  /* 22 bytes of chunk heads, 7 of tempo, 16 notes of 8 bytes and 4 for the end of track. */
  expect("midi size", file_size(mid) == 161);
  expect("write_world", qor_wendrel_write_world(world, 0, 0, 1, 10) == 1);
  expect("write_project", qor_wendrel_write_project(project, NULL, 1, 2, 3, 1, 2, 3) == 1);
  expect("write_bundle_manifest",
         qor_wendrel_write_bundle_manifest(bundle, "p", "a", "i", "m", "w", NULL) == 1);
  expect("world size", file_size(world) > 0);
  expect("project size", file_size(project) > 0);
  expect("bundle size", file_size(bundle) > 0);
  /* Reuses the WAV path, so it comes after that file's size check. */
  expect("refused wav", qor_wendrel_write_wav(wav, 0, 440, 0, 0, 1, 8000, 1) == 0);

  remove(wav);
  remove(ppm);
  remove(mid);
  remove(world);
  remove(project);
  remove(bundle);
  return failures == 0 ? 0 : 1;
}
