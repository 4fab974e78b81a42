/* Turning a fuzzer's bytes into images, sizes and sides.
 *
 * The bytes are read front to back; once they run out, a small generator
 * seeded from all of them takes over, so that a short input still describes
 * a whole image and every mutation of a byte changes what it decides.
 *
 * A kernel input starts with a header, then one or more bytes per element:
 *
 *     byte 0      rows      (0 .. 64; rarely more, see fz_shape)
 *     byte 1      cols      (0 .. 64; rarely more)
 *     byte 2 ...  the size (fz_size) or the side (fz_side)
 *     then        the image (fz_image): one regime byte, its parameters,
 *                 then the elements column by column
 *
 * The regimes make whole images integer-valued (or integers times one power
 * of two) half of the time, so that exact shortcuts of fast kernels run, and
 * full-precision, single-derived or special-valued the other half.
 */
#ifndef FUZZ_BYTES_H
#define FUZZ_BYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fz_bytes {
    const uint8_t *p; /* bytes not yet read */
    size_t n;
    uint64_t state; /* generator used once the bytes are exhausted */
} fz_bytes;

void fz_init(fz_bytes *b, const uint8_t *data, size_t size);
uint8_t fz_u8(fz_bytes *b);
uint32_t fz_u32(fz_bytes *b);
uint64_t fz_u64(fz_bytes *b);

/* The rows and columns of a kernel's image: each 0 .. 64 from one byte,
 * except that the bytes 240 .. 255 give 65 + (byte - 240) * step, for the
 * strips and blocks that only larger images reach; then the other side is
 * cut so that rows x cols stays within max_elements. */
void fz_shape(fz_bytes *b, int step, int max_elements, int *rows, int *cols);

/* A size argument for an image whose larger side is extent: the rounding
 * edges (x.5, 1.49, -2.5, -2.6, 2^31 - 0.5, ...), NaN, infinities, huge and
 * subnormal values, and plain numbers from -3 to beyond the image. */
double fz_size(fz_bytes *b, int extent);

/* A window side for an image of rows x cols: mostly 1 .. 33 and values
 * around the band limit (2 * side near rows or cols), also 0, negative,
 * INT_MIN, INT_MAX and values whose doubles or squares overflow an int. */
int fz_side(fz_bytes *b, int rows, int cols);

/* count values for one image, drawn in one regime (see above). */
void fz_image(fz_bytes *b, double *values, size_t count);

/* One value of any kind, for places where the regime does not matter. */
double fz_any_value(fz_bytes *b);

/* The bits of a double, for messages. */
uint64_t fz_bits(double x);

#ifdef __cplusplus
}
#endif

#endif
