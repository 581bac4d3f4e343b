/* qor_wendrel: the media module. A fingerprint and voice frequency, and writers of WAV audio, PPM
 * frames, MIDI files and three small JSON documents. Plain C interface.
 *
 * Every writer creates or truncates its file, writes it front to back in one pass without holding
 * the whole output in memory, and returns 1 when the file was written completely, 0 when it refused
 * its arguments (no file is created then), could not open its file, or failed while writing.
 * All texts are NUL-terminated and borrowed for the call only; a null text reads as the empty text,
 * except a null path, which is refused.
 */
#ifndef QOR_WENDREL_H
#define QOR_WENDREL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version that qor_wendrel_abi_version reports. */
#define QOR_WENDREL_ABI_VERSION 1u

/* The size of the mono 16-bit PCM WAV header that both WAV writers of the system write. */
#define QOR_WENDREL_WAV_HEADER_SIZE 44

/* The first sample count whose RIFF size, 36 + 2 * count, no longer fits its 32-bit field: both
 * WAV writers refuse a duration whose sample count (seconds * rate, truncated) reaches it. */
#define QOR_WENDREL_WAV_SAMPLE_LIMIT 2147483630.0

/* The first step count whose MIDI track length, 128 * steps + 11, no longer fits its 32-bit
 * field: the MIDI writer refuses it and every larger count. */
#define QOR_WENDREL_MIDI_STEP_LIMIT 33554432

unsigned int qor_wendrel_abi_version(void);

/* How many threads qor_wendrel_write_wav and qor_wendrel_write_ppm may make one file on: n below 1
 * counts as 1, above 256 as 256. With 1, the default, every file is made on the calling thread
 * alone and no thread is ever started. With more, the file is cut into blocks of samples or pieces
 * of rows that worker threads compute while the calling thread writes them in order; memory stays
 * at two blocks per thread and the bytes are the same for every count. A worker thread that
 * cannot be started (a process or memory limit) is done without, silently: the calling thread
 * and the workers there are do the work. The setting holds for the whole process and is read by
 * each writer when it starts; it may be changed from any thread. Since version 1.1 of the
 * library; the other writers always run on the calling thread. */
void qor_wendrel_set_threads(int n);

/* The SplitMix64 finalizer; maps 0 to 0. */
uint64_t qor_wendrel_mix64(uint64_t z);

/* Fills the caller's out[0..43] with the mono 16-bit PCM WAV header for the given sample rate and
 * data size in bytes (RIFF size 36 + data_size, byte rate 2 * sample_rate, both in 32 bits). */
void qor_wendrel_wav_header(unsigned char out[QOR_WENDREL_WAV_HEADER_SIZE], uint32_t sample_rate,
                            uint32_t data_size);

/* mix64 of the finite hash of "text|x|y|m|n|M=MEUM|I=134964356" (at most 511 characters), with
 * the low 16 bits of m and n mixed into the key. */
uint64_t qor_wendrel_fingerprint(const char* text, double x, double y, int m, int n);

/* A voice's frequency: base_hz times a factor near 1 that depends on phase, depth and voice
 * (never below 1/16; NaN where the arithmetic gives NaN). */
double qor_wendrel_canonical_hz(double base_hz, double phase, double depth, int voice);

/* max(seconds * sample_rate, 1) samples of 1 .. 64 voices. Refused when seconds <= 0,
 * sample_rate < 8000, or the data size would not fit the 32-bit size fields; a seconds that is not
 * a number writes one sample. */
int qor_wendrel_write_wav(const char* path, double seconds, double base_hz, double phase,
                          double depth, double gain, int sample_rate, int voices);

/* A binary PPM frame of width by height pixels; refused when either is 0 or negative. terms below
 * 1 count as 1; at most 64 terms are summed, and the sum is divided by terms. */
int qor_wendrel_write_ppm(const char* path, int width, int height, double t, double phase,
                          double offset, int terms);

/* A format-0 MIDI file of 16 notes per step (steps below 1 count as 1) on channels clamped to
 * 1 .. 16. Refused when bpm is not above 0 or not a number, or when steps reaches
 * QOR_WENDREL_MIDI_STEP_LIMIT; a tempo beyond 24 bits is written as 0xFFFFFF. */
int qor_wendrel_write_midi(const char* path, double bpm, double seed, int steps, int channels);

/* The JSON documents. Texts are escaped as JSON requires and numbers that are not finite are
 * written as null, so each document is valid JSON. The world holds objects clamped to 1 .. 64. */
int qor_wendrel_write_world(const char* path, double seed, double eqr, int objects, int size);

int qor_wendrel_write_project(const char* path, const char* seed, double base_hz, double bpm,
                              double eqr, int symbols, int instruments, int steps);

int qor_wendrel_write_bundle_manifest(const char* path, const char* project, const char* audio,
                                      const char* image, const char* midi, const char* world,
                                      const char* fingerprint);

#ifdef __cplusplus
}
#endif

#endif /* QOR_WENDREL_H */
