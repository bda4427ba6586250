// Arithmetic both Qarn encoders share: the one-colour test, the principal
// axis by repeated squaring, the box-limited least-squares line, the 5:6:5
// grid candidates around an endpoint, and the single-colour fit with its
// process-wide tables. Double precision throughout.
#pragma once

#include <cstdint>

constexpr int QarnChannelBits[3] = {5, 6, 5};

// floor(x + 0.5) limited to 0..255 (0 for a value that is not a number).
int32_t QarnRoundToByte(double x);

// Every member's every channel within 2^-11 of member 0's (unscaled colours).
bool QarnIsOneColor(const double (*colors)[3], int count);

// The six distinct entries xx, xy, xz, yy, yz, zz of the members' products.
void QarnCovariance(const double (*centred)[3], int count, double cov[6]);

// The unit principal axis of a covariance; false when the matrix has none.
bool QarnPrincipalAxis(const double cov[6], double axis[3]);

// Weighted sums of a line fit x(t) = e0 (1 - t) + e1 t over members of
// weight w at parameter t: W = sum w, T = sum w t, TT = sum w t^2, and per
// channel X = sum w x, TX = sum w t x.
struct QarnLineSums {
    double W, T, TT;
    double X[3], TX[3];
};

// The least-squares endpoints (at t = 0 and t = 1) of the first channels
// of the sums; with a box (lo, hi per channel, or null) each channel's pair
// is limited to it: e0 clamped, e1 solved for it and clamped, e0 solved
// again and clamped. The parameters must not all be equal.
void QarnLineEndpoints(const QarnLineSums& s, int channels, const double* lo, const double* hi, double* e0,
                       double* e1);

// The two 8-bit grid values (expanded) around endpoint value e of a channel of
// the given weight and bit count: lo at or below e / weight * 255, hi one
// grid step above (or lo at the top).
void QarnGridBracket(double e, double weight, int bits, uint32_t* lo, uint32_t* hi);

// The four pairs of expanded values per channel in the order both encoders
// score them: (lo0, lo1), (lo0, hi1), (hi0, lo1), (hi0, hi1).
void QarnGridPairs(double e0, double e1, double weight, int bits, uint32_t pairs[4][2]);

// Palette of one channel on the scaled scale: a, b, then (2a + b + 1) div 3
// and (a + 2b + 1) div 3 for four entries, (a + b) div 2 for three.
void QarnChannelPalette(uint32_t a, uint32_t b, int entries, double weight, double palette[4]);

// The single-colour tables: for value v, channel (red, green, blue) and
// mode m a pair of grid values whose mode-m result is exactly v (mode 0:
// E0, 1: (E0 + E1) div 2, 2: (E0 + 2 E1 + 1) div 3), the closest such pair.
struct QarnSingleColorEntry {
    uint8_t Held, E0, E1;
};
struct QarnSingleColorTable {
    QarnSingleColorEntry Entry[3][3][256];
};
// Built on first use (a thread-safe one-time initialisation).
const QarnSingleColorTable& QarnSingleColors();

// The chip keeps v as a candidate only when the exact value lies strictly
// on its side and prefers up on equal errors; GLemu keeps v on either side
// and breaks equal errors by v's parity.
enum class QarnSingleColorTies { Chip, GLemu };

struct QarnSingleColorResult {
    int32_t Endpoints[2][3];
    int32_t Index;       // every member's index
    int32_t ChosenMode;  // 3 or 4
};

// Fits every member with one palette entry: scaled colours s (count of
// them), the first member's unscaled colour, channel weights, requested
// mode 3 or 4.
void QarnFitSingleColor(const double (*scaled)[3], const double firstColor[3], int count, const double weights[3],
                        int requestedMode, QarnSingleColorTies ties, QarnSingleColorResult* out);
