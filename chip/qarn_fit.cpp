// Arithmetic shared by the chip's and GLemu's Qarn encoders.
#include "chip/qarn_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chip/qarn_block.h"

namespace {

// Numerical core of the block encoders. One part finds a line through the colours: covariance,
// principal axis, least-squares endpoints, then the grid values around each endpoint and the
// palette they produce. The other part fits a block with a single palette entry, looking up grid
// pairs in a table that BuildSingleColors fills on first use and that stays unchanged afterwards.
// No other state is kept between calls.
constexpr double OneColorTolerance = 1.0 / 2048;

// Symmetric 3x3 square on the six distinct entries (00, 01, 02, 11, 12, 22).
void SquareSymmetric(const double a[6], double out[6]) {
    // out must not overlap a: a[0] is still needed after out[0] is written.
    out[0] = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    out[1] = a[0] * a[1] + a[1] * a[3] + a[2] * a[4];
    out[2] = a[0] * a[2] + a[1] * a[4] + a[2] * a[5];
    out[3] = a[1] * a[1] + a[3] * a[3] + a[4] * a[4];
    out[4] = a[1] * a[2] + a[3] * a[4] + a[4] * a[5];
    out[5] = a[2] * a[2] + a[4] * a[4] + a[5] * a[5];
}

// The negated test sends NaN to lo.
double Clamp(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

QarnSingleColorTable BuildSingleColors() {
    QarnSingleColorTable t{};
    for (int ch = 0; ch < 3; ++ch) {
        const int bits = QarnChannelBits[ch];
        const int top = (1 << bits) - 1;
        for (int e0 = top; e0 >= 0; --e0) {
            for (int e1 = top; e1 >= 0; --e1) {
                const uint32_t a = QarnExpandBits(e0, bits), b = QarnExpandBits(e1, bits);
                const uint32_t value[3] = {a, (a + b) / 2, (a + 2 * b + 1) / 3};
                for (int m = 0; m < 3; ++m) {
                    QarnSingleColorEntry& e = t.Entry[ch][m][value[m]];
                    // Among pairs giving the same value the one with the smallest grid distance
                    // stays, and on a tie the first visited, both loops running down from the top.
                    // Values no pair reaches keep Held = 0.
                    if (e.Held && std::abs(e0 - e1) >= std::abs(int(e.E0) - int(e.E1))) continue;
                    e = {1, uint8_t(e0), uint8_t(e1)};
                }
            }
        }
    }
    return t;
}

// The nearest value at or beyond v (by direction) that the table holds;
// keep says whether v itself may be taken.
int HeldCandidate(const QarnSingleColorEntry* row, int v, int direction, bool keep) {
    if (keep && row[v].Held) return v;
    // The walk can stop at 0 or 255 without looking at Held: the ends of the grid expand to these
    // bytes, and a pair of equal ends gives them in all three modes.
    int u = std::clamp(v + direction, 0, 255);
    while (!row[u].Held && u > 0 && u < 255) u += direction;
    return u;
}

}  // namespace

int32_t QarnRoundToByte(double x) { return int32_t(Clamp(std::floor(x + 0.5), 0, 255)); }

bool QarnIsOneColor(const double (*colors)[3], int count) {
    // Compares with member 0 only, so two others may differ by twice the tolerance. A NaN in a
    // later member counts as a difference, and 0 or 1 members count as one colour.
    for (int i = 1; i < count; ++i)
        for (int ch = 0; ch < 3; ++ch)
            if (!(std::fabs(colors[i][ch] - colors[0][ch]) <= OneColorTolerance)) return false;
    return true;
}

void QarnCovariance(const double (*d)[3], int count, double cov[6]) {
    for (int e = 0; e < 6; ++e) cov[e] = 0;
    for (int i = 0; i < count; ++i) {
        cov[0] += d[i][0] * d[i][0];
        cov[1] += d[i][0] * d[i][1];
        cov[2] += d[i][0] * d[i][2];
        cov[3] += d[i][1] * d[i][1];
        cov[4] += d[i][1] * d[i][2];
        cov[5] += d[i][2] * d[i][2];
    }
}

bool QarnPrincipalAxis(const double cov[6], double axis[3]) {
    double m[6], n[6];
    std::copy(cov, cov + 6, m);
    for (int round = 0; round < 3; ++round) {
        const double trace = m[0] + m[3] + m[5];
        if (!(trace > 0) || !std::isfinite(trace)) return false;
        // A trace of 3.5 puts the largest eigenvalue of a covariance between 3.5 / 3 and 3.5, so
        // the eight squarings of a round neither overflow (3.5^256 is about 2e139) nor fade to
        // zero. Three rounds reach the power 2^24, where the direction of the largest eigenvalue
        // dominates.
        const double scale = 3.5 / trace;
        for (double& e : m) e *= scale;
        for (int s = 0; s < 4; ++s) {
            SquareSymmetric(m, n);
            SquareSymmetric(n, m);
        }
    }
    int k;
    if (m[3] >= m[0])
        k = m[5] >= m[3] ? 2 : 1;
    else
        k = m[5] >= m[0] ? 2 : 0;
    static const int Diagonal[3] = {0, 3, 5};
    static const int Column[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    const double diag = m[Diagonal[k]];
    if (!(diag > 0) || !std::isfinite(diag)) return false;
    const double root = std::sqrt(diag);
    // m is n squared, so its diagonal entry k is the squared length of n's column k, and dividing
    // by the root gives a unit vector. The column must therefore come from n, not m.
    for (int ch = 0; ch < 3; ++ch) axis[ch] = n[Column[k][ch]] / root;
    return std::isfinite(axis[0]) && std::isfinite(axis[1]) && std::isfinite(axis[2]);
}

void QarnLineEndpoints(const QarnLineSums& s, int channels, const double* lo, const double* hi, double* e0,
                       double* e1) {
    const double spread = s.W * s.TT - s.T * s.T;
    const double cross = s.T - s.TT;               // sum w t (1 - t)
    const double low = s.W - 2 * s.T + s.TT;       // sum w (1 - t)^2
    for (int ch = 0; ch < channels; ++ch) {
        const double slope = (s.W * s.TX[ch] - s.T * s.X[ch]) / spread;
        double a = (s.X[ch] - slope * s.T) / s.W, b = a + slope;
        if (lo) {
            a = Clamp(a, lo[ch], hi[ch]);
            // With a fixed, the least-squares b solves TX = a * cross + b * TT; the next line
            // solves X - TX = a * low + b * cross for a in the same way.
            if (s.TT > 0) b = Clamp((s.TX[ch] - a * cross) / s.TT, lo[ch], hi[ch]);
            if (low > 0) a = Clamp((s.X[ch] - s.TX[ch] - b * cross) / low, lo[ch], hi[ch]);
        }
        e0[ch] = a;
        e1[ch] = b;
    }
}

void QarnGridBracket(double e, double weight, int bits, uint32_t* lo, uint32_t* hi) {
    const int drop = 8 - bits, step = 1 << drop;
    const double v = weight > 0 ? e / weight * 255 : 0;
    double q = std::floor(v);
    if (!(q >= 0)) q = 0;
    // Caps large and infinite values at the top cell, 248 for 5 bits and 252 for 6, before the
    // conversion to int.
    if (q >= 256) q = 256 - step;
    int low = int(q) & ~(step - 1);
    // Expansion can lift a cell above v: in red, v = 97 gives low = 96, and if that cell expands
    // to more than 97, low goes down to 88 and high becomes 96.
    if (QarnExpandBits(uint32_t(low) >> drop, bits) > v && low - step >= 0) low -= step;
    const int high = low + step < 256 ? low + step : low;
    *lo = QarnExpandBits(uint32_t(low) >> drop, bits);
    *hi = QarnExpandBits(uint32_t(high) >> drop, bits);
}

void QarnGridPairs(double e0, double e1, double weight, int bits, uint32_t pairs[4][2]) {
    uint32_t lo0, hi0, lo1, hi1;
    QarnGridBracket(e0, weight, bits, &lo0, &hi0);
    QarnGridBracket(e1, weight, bits, &lo1, &hi1);
    const uint32_t out[4][2] = {{lo0, lo1}, {lo0, hi1}, {hi0, lo1}, {hi0, hi1}};
    std::copy(&out[0][0], &out[0][0] + 8, &pairs[0][0]);
}

void QarnChannelPalette(uint32_t a, uint32_t b, int entries, double weight, double palette[4]) {
    const double unit = weight / 255;
    palette[0] = a * unit;
    palette[1] = b * unit;
    if (entries == 4) {
        palette[2] = ((2 * a + b + 1) / 3) * unit;
        palette[3] = ((a + 2 * b + 1) / 3) * unit;
    } else {
        palette[2] = ((a + b) / 2) * unit;
        palette[3] = palette[2];
    }
}

const QarnSingleColorTable& QarnSingleColors() {
    static const QarnSingleColorTable table = BuildSingleColors();
    return table;
}

void QarnFitSingleColor(const double (*scaled)[3], const double firstColor[3], int count, const double weights[3],
                        int requestedMode, QarnSingleColorTies ties, QarnSingleColorResult* out) {
    const QarnSingleColorTable& table = QarnSingleColors();
    const bool glemu = ties == QarnSingleColorTies::GLemu;
    double best = 0;
    int bestMode = -1, bestValue[3] = {0, 0, 0};
    // Request 3 tries modes 0 and 1, request 4 also mode 2, whose value exists only in a
    // four-entry palette.
    for (int m = 0; m <= requestedMode - 2 && m < 3; ++m) {
        double total = 0;
        int value[3];
        for (int ch = 0; ch < 3; ++ch) {
            const double w = weights[ch];
            // A channel of weight 0 cannot be scaled back, so the first member's own colour picks
            // the entry.
            const double x = w > 0 ? scaled[0][ch] / w * 255 : firstColor[ch] * 255;
            const int v = QarnRoundToByte(x);
            const QarnSingleColorEntry* row = table.Entry[ch][m];
            const int up = HeldCandidate(row, v, +1, glemu ? x <= v : x < v);
            const int down = HeldCandidate(row, v, -1, glemu ? x >= v : x > v);
            double errUp = 0, errDown = 0;
            for (int i = 0; i < count; ++i) {
                const double target = scaled[i][ch] * 255;
                errUp += (w * up - target) * (w * up - target);
                errDown += (w * down - target) * (w * down - target);
            }
            bool takeDown = errDown < errUp;
            if (glemu && errDown == errUp) takeDown = v % 2 == 0;
            value[ch] = takeDown ? down : up;
            total += takeDown ? errDown : errUp;
        }
        if (bestMode < 0 || total < best) {
            best = total;
            bestMode = m;
            std::copy(value, value + 3, bestValue);
        }
    }
    if (bestMode < 0) bestMode = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const QarnSingleColorEntry& e = table.Entry[ch][bestMode][bestValue[ch]];
        out->Endpoints[0][ch] = e.E0;
        out->Endpoints[1][ch] = e.E1;
    }
    // Mode 0 can use index 1 because its closest pair has E0 = E1. Mode 1 is the midpoint at index
    // 2 of a three-entry palette, mode 2 the entry at index 3 of a four-entry one.
    out->Index = bestMode + 1;
    out->ChosenMode = bestMode == 0 ? requestedMode : bestMode + 2;
}
