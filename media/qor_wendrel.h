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

unsigned int qor_wendrel_abi_version(void);

/* The SplitMix64 finalizer; maps 0 to 0. */
uint64_t qor_wendrel_mix64(uint64_t z);

/* Fills out[0..43] with the WAV header for the given sample rate and data size in bytes. */
void qor_wendrel_wav_header(unsigned char out[QOR_WENDREL_WAV_HEADER_SIZE], uint32_t sample_rate,
                            uint32_t data_size);

uint64_t qor_wendrel_fingerprint(const char* text, double x, double y, int m, int n);

double qor_wendrel_canonical_hz(double base_hz, double phase, double depth, int voice);

int qor_wendrel_write_wav(const char* path, double seconds, double base_hz, double phase,
                          double depth, double gain, int sample_rate, int voices);

int qor_wendrel_write_ppm(const char* path, int width, int height, double t, double phase,
                          double offset, int terms);

int qor_wendrel_write_midi(const char* path, double bpm, double seed, int steps, int channels);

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
