/* Bytes to images, sizes and sides (fuzz_bytes.h). */
#include "fuzz/fuzz_bytes.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "runtime/rt_side.h"

/* For true arrays only: on a pointer it would divide the pointer's size. The result is a size_t,
   so a byte % COUNT_OF(table) is always a valid index. */
#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

/* Copies the bits with memcpy, since reading them through a cast pointer would break the aliasing
   rules. */
static double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

uint64_t fz_bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

/* Keeps a pointer to data instead of a copy, so data must stay valid while b is read. An empty
   input leaves the starting constant as the state, which still gives a fixed, repeatable stream. */
void fz_init(fz_bytes *b, const uint8_t *data, size_t size)
{
    /* FNV-1a over every byte: the generator that continues after the last
     * byte depends on all of them. */
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 1099511628211ull;
    b->p = data;
    b->n = size;
    b->state = h;
}

/* Steps the state by an odd constant, so it passes through all 2^64 values before repeating, then
   mixes a copy of it into the result. */
static uint64_t splitmix(uint64_t *s)
{
    uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

uint8_t fz_u8(fz_bytes *b)
{
    if (b->n > 0) {
        b->n--;
        return *b->p++;
    }
    /* n stays 0 once reached, so from here on each byte costs one generator step and is the top
       byte of its output. */
    return (uint8_t)(splitmix(&b->state) >> 56);
}

uint32_t fz_u32(fz_bytes *b)
{
    uint32_t v = 0;
    /* First byte read is the most significant, whatever the host's byte order: 1, 2, 3, 4 give
       0x01020304. */
    for (int i = 0; i < 4; i++)
        v = (v << 8) | fz_u8(b);
    return v;
}

uint64_t fz_u64(fz_bytes *b)
{
    return ((uint64_t)fz_u32(b) << 32) | fz_u32(b);
}

/* ---- values ---------------------------------------------------------- */

/* Values that decide comparisons, roundings and overflows. */
static double special_value(unsigned k)
{
    static const uint64_t bits[] = {
        0x0000000000000000ull, /* +0 */
        0x8000000000000000ull, /* -0 */
        0x7ff8000000000000ull, /* quiet NaN */
        0xfff8000000000000ull, /* quiet NaN, sign set */
        0x7ff8000000000123ull, /* NaN with a payload */
        0x7fffffffffffffffull, /* NaN, every payload bit */
        0x7ff0000000000001ull, /* signalling NaN */
        0xfff0000000000001ull, /* signalling NaN, sign set */
        0x7ff0000000000000ull, /* +Inf */
        0xfff0000000000000ull, /* -Inf */
        0x0000000000000001ull, /* smallest subnormal */
        0x8000000000000001ull, /* its negative */
        0x000fffffffffffffull, /* largest subnormal */
        0x0010000000000000ull, /* DBL_MIN */
        0x0000000000000003ull, /* 3 x 2^-1074 */
        0x7fefffffffffffffull, /* DBL_MAX */
        0xffefffffffffffffull, /* -DBL_MAX */
        0x7feffffffffffffeull, /* just below DBL_MAX */
        0x7fe0000000000000ull, /* 2^1023 */
    };
    static const double plain[] = {
        -1000000.0,
        -1000000.0000000001,
        -999999.99999999988,
        -1000001.0,
        -2000000.0,
        1000000.0,
        1.0,
        2.0,
        3.0,
        0.5,
        0.1,
        1.0 / 3.0,
        9007199254740992.0,
        9007199254740994.0,
        4503599627370496.5,
        1e-300,
        -1.0,
        7.0,
        1e15,
        1152921504606846976.0,
        1e308,
        6.0,
        4.5,
    };
    /* The two tables are indexed as one: with 19 bit patterns and 23 plain values, k = 20 gives
       plain[1] and k = 42 wraps to +0. */
    k %= (unsigned)(COUNT_OF(bits) + COUNT_OF(plain));
    if (k < COUNT_OF(bits))
        return from_bits(bits[k]);
    return plain[k - COUNT_OF(bits)];
}

/* A full-precision value of moderate size: 53 random significand bits. */
static double full_value(fz_bytes *b)
{
    uint64_t u = fz_u64(b);
    /* u >> 11 is below 2^53, so the conversion to double is exact. */
    double x = (double)(u >> 11) / 9007199254740992.0; /* [0, 1) */
    /* Bits 0 .. 3 choose an exponent of -4 .. 11, so the magnitude stays below 2048; bit 10 is the
       sign. Neither overlaps the significand bits above. */
    x = ldexp(x, (int)(u & 15) - 4);
    return (u & 0x400) ? -x : x;
}

double fz_any_value(fz_bytes *b)
{
    /* Out of 256: 96 special values, 64 integers from -40 to 215, 48 full-precision values, 24
       widened floats and 24 raw bit patterns. */
    uint8_t k = fz_u8(b);
    if (k < 96)
        return special_value(fz_u8(b));
    if (k < 160)
        return (double)((int)fz_u8(b) - 40);
    if (k < 208)
        return full_value(b);
    if (k < 232) {
        /* Any 32-bit pattern is taken as a float, so infinities, NaN and single-precision
           subnormals occur too. */
        uint32_t f = fz_u32(b);
        float x;
        memcpy(&x, &f, sizeof x);
        return (double)x;
    }
    return from_bits(fz_u64(b));
}

/* fz_image takes a byte modulo R_COUNT, so R_COUNT must stay last, and adding or reordering
   regimes changes the image that a saved input describes. */
enum {
    R_SMALL_INT,  /* -40 .. 215, a fifth of them 0 */
    R_WIDE_INT,   /* 16-bit integers, an eighth of them 0 */
    R_DYADIC,     /* small integers times one power of two, 2^-1074 .. 2^1023 */
    R_NEAR_LIMIT, /* integers whose total is near 2^53 */
    R_SINGLE,     /* values that are single-precision numbers */
    R_FULL,       /* full-precision values */
    R_SPECIAL,    /* any mix of special values */
    R_TIES,       /* +-0, NaN, -Inf and values at -1,000,000 with few others */
    R_INT_BREAK,  /* a small-integer image with a few values that are not */
    R_COUNT
};

static double small_int(fz_bytes *b)
{
    uint8_t v = fz_u8(b);
    /* The multiples of 5 become 0, including both ends of the byte range, so 1 gives -39, 41 gives
       1 and 254 gives 214. */
    return v % 5 == 0 ? 0.0 : (double)((int)v - 40);
}

void fz_image(fz_bytes *b, double *values, size_t count)
{
    static const int exponents[] = {
        -1074, -1073, -1060, -1030, -1022, -1000, -60, -30, -10, -4,  -1,   1,    4,
        20,    30,    52,    100,   500,   900,   960, 969, 970, 971, 1000, 1018,
    };
    /* The regime, exponent and shift bytes are read in every regime, so the elements start three
       bytes on whichever one is chosen. */
    int regime = fz_u8(b) % R_COUNT;
    int e = exponents[fz_u8(b) % COUNT_OF(exponents)];
    /* For R_NEAR_LIMIT: each value about 2^(53 + shift) / count. */
    int shift = (int)(fz_u8(b) % 5) - 2;
    /* With 1024 elements and shift 0 this is 2^43, so a full image totals about 2^53; shift moves
       that total between 2^51 and 2^55. A count of 0 is replaced by 1 to avoid dividing by zero. */
    double base = floor(ldexp(1.0, 53 + shift) / (double)(count ? count : 1));

    for (size_t i = 0; i < count; i++) {
        double x = 0.0;
        switch (regime) {
        case R_SMALL_INT:
        case R_INT_BREAK:
            x = small_int(b);
            break;
        case R_WIDE_INT: {
            uint8_t lo = fz_u8(b), hi = fz_u8(b);
            /* The zero test looks at the low three bits of lo only. Otherwise lo is the low half
               of a signed 16-bit number: lo 1 and hi 255 give -255. */
            x = (lo & 7) == 0 ? 0.0 : (double)(int16_t)(uint16_t)(lo | (hi << 8));
            break;
        }
        case R_DYADIC: {
            uint8_t v = fz_u8(b);
            /* The extremes leave the normal range: at exponent -1074, v = 31 gives the smallest
               subnormal, and at 1018 a v of 94 or more that is not zeroed overflows to infinity. */
            x = v % 4 == 0 ? 0.0 : ldexp((double)((int)v - 30), e);
            break;
        }
        case R_NEAR_LIMIT: {
            uint8_t v = fz_u8(b);
            /* The second byte moves the value by -128 .. 127 around base, so the elements differ
               while the total stays close to its target. */
            x = v % 8 == 0 ? 0.0 : base + (double)(int8_t)fz_u8(b);
            break;
        }
        case R_SINGLE: {
            uint8_t v = fz_u8(b);
            if (v < 64) {
                uint32_t f = fz_u32(b);
                float y;
                memcpy(&y, &f, sizeof y);
                x = (double)y;
            } else if (v < 96) {
                x = 0.0;
            } else {
                uint8_t lo = fz_u8(b), hi = fz_u8(b);
                int16_t num = (int16_t)(uint16_t)(lo | (hi << 8));
                /* The divisor is 1 .. 32, never 0: v = 98 gives 3. */
                x = (double)((float)num / (float)(1 + (v & 31)));
            }
            break;
        }
        case R_FULL: {
            uint8_t v = fz_u8(b);
            x = v < 32 ? 0.0 : full_value(b);
            break;
        }
        case R_SPECIAL:
            x = fz_any_value(b);
            break;
        case R_TIES: {
            static const double ties[] = {0.0,
                                          -0.0,
                                          NAN,
                                          -INFINITY,
                                          -1000000.0,
                                          -2000000.0,
                                          -1000000.0000000001,
                                          -0.0,
                                          0.0,
                                          -999999.99999999988};
            uint8_t v = fz_u8(b);
            /* Bytes below 240 pick each of the ten entries equally often; the other 16 bring in a
               special value. */
            x = v < 240 ? ties[v % COUNT_OF(ties)] : special_value(fz_u8(b));
            break;
        }
        }
        values[i] = x;
    }
    /* Runs after the whole image is drawn, so its bytes follow those of the last element. The
       count test keeps the modulo below from dividing by zero. */
    if (regime == R_INT_BREAK && count > 0) {
        int breaks = 1 + fz_u8(b) % 3;
        for (int k = 0; k < breaks; k++) {
            /* Positions may repeat, so 1 .. 3 is an upper bound on the elements replaced. */
            size_t at = fz_u32(b) % count;
            values[at] = fz_u8(b) & 1 ? full_value(b) : special_value(fz_u8(b));
        }
    }
}

/* ---- shape, size and side ---------------------------------------------- */

static int one_dim(fz_bytes *b, int step)
{
    uint8_t v = fz_u8(b);
    /* With a step of 280, byte 240 gives 65 and byte 255 gives 65 + 15 * 280 = 4265. */
    return v < 240 ? v % 65 : 65 + (v - 240) * step;
}

void fz_shape(fz_bytes *b, int step, int max_elements, int *rows, int *cols)
{
    int r = one_dim(b, step), c = one_dim(b, step);
    /* Dividing instead of multiplying cannot overflow, and r = 0 needs no cut. The smaller side is
       the one reduced, so a long image stays long: 4265 x 64 with a limit of 32768 becomes 4265 x
       7. */
    if (r > 0 && c > max_elements / r) {
        if (r >= c)
            c = max_elements / r;
        else
            r = max_elements / c;
    }
    *rows = r;
    *cols = c;
}

double fz_size(fz_bytes *b, int extent)
{
    static const double table[] = {
        NAN,
        -NAN,
        INFINITY,
        -INFINITY,
        0.0,
        -0.0,
        4.9406564584124654e-324,
        0.4,
        0.49999999999999994,
        0.5,
        1.0,
        1.49,
        1.4999999999999998,
        1.5,
        2.0,
        2.5,
        3.0,
        3.5,
        4.0,
        5.0,
        5.5,
        15.0,
        51.0,
        63.0,
        64.0,
        65.0,
        127.0,
        128.0,
        129.0,
        1000.0,
        -1.0,
        -2.0,
        -2.4,
        -2.4999999999999996,
        -2.5,
        -2.6,
        -3.0,
        -1e9,
        2147483645.5,
        2147483646.0,
        2147483647.0,
        2147483646.5,
        2147483647.4999998,
        2147483647.5,
        2147483648.0,
        3e9,
        4294967296.0,
        -2147483648.0,
        -2147483648.5,
        -2147483649.0,
        -2147483649.5,
        4611686018427387904.0,
        1e300,
        DBL_MAX,
        -DBL_MAX,
    };
    static const double fractions[] = {
        0.0, 0.5, 0.49, 0.49999999999999994, 0.5000000000000001, 0.25, 0.75, 0.99999999999999989,
    };
    uint8_t sel = fz_u8(b);
    if (sel < 96)
        return table[fz_u8(b) % COUNT_OF(table)];
    if (sel < 224) {
        /* An extent of 64 gives a span of 136 and whole parts -3 .. 132. From extent 124 on, the
           single byte is the limit and the whole part ends at 252. extent must be above -4, or
           span is not positive. */
        int span = 2 * extent + 8;
        double k = (double)((int)(fz_u8(b) % span) - 3);
        /* The fraction is added to negative whole parts too, so -3 + 0.5 gives the edge -2.5. */
        return k + fractions[fz_u8(b) % COUNT_OF(fractions)];
    }
    return from_bits(fz_u64(b));
}

/* Out of 256 selector values, 128 give a side of 1 .. 33, 48 one near the band limit, 40 a table
   entry, 24 a converted size and 16 any 32-bit pattern. */
int fz_side(fz_bytes *b, int rows, int cols)
{
    static const int table[] = {
        INT_MIN,     INT_MIN + 1,
        -1000000000, -65536,
        -3,          -2,
        -1,          0,
        0,           1,
        1,           2,
        3,           4,
        31,          32,
        33,          64,
        65,          100,
        1000,        32768,
        46340,       46341,
        65535,       65536,
        1 << 30,     (1 << 30) + 1,
        INT_MAX / 2, INT_MAX / 2 + 1,
        INT_MAX - 1, INT_MAX,
    };
    uint8_t sel = fz_u8(b);
    if (sel < 128)
        return 1 + fz_u8(b) % 33;
    if (sel < 176) {
        /* Around the band limit, where 2 * side meets rows or cols. */
        int near = (sel & 1) ? rows : cols;
        /* For 64 rows this is 30 .. 34, on both sides of 2 * side = 64; for a dimension of 0 or 1
           it is -2 .. 2. */
        return near / 2 + (int)(fz_u8(b) % 5) - 2;
    }
    if (sel < 216)
        return table[fz_u8(b) % COUNT_OF(table)];
    /* Takes the side through the size conversion, so that its roundings of fz_size's edge values
       reach the kernels as well. */
    if (sel < 240)
        return rt_side_from_size(fz_size(b, rows > cols ? rows : cols));
    return (int)fz_u32(b);
}
