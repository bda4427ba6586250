// The chip-side Qarn encoder: principal axis, iterated clustering with
// least-squares endpoints along it, 5:6:5 quantisation and index assignment.
#include "chip/qarn_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "chip/qarn_fit.h"
#include "include/gl_context.h"

// Turns RGB or BGR pixels into 8-byte colour blocks, one per 4x4 texels. CompressQarnLevelHw
// describes and allocates a level, EncodeQarnBlocksHw gathers each block's texels into a
// QarnBlockFit, and QuantizeQarnBlockHw picks endpoints and indices. There the weighted, centred
// colours pass through a QarnAxisFit, in which RunAxisFit alternates between clustering and
// refitting; L reports whether four, three or one position came out. AssignQarnIndicesHw then
// rounds the endpoints to the grid and makes the final index choice. Blocks without a usable
// direction take the single-colour path.
const float QarnChipWeights[3] = {0.309f, 0.609f, 0.082f};

namespace {

constexpr int FitIterations = 21;
// The palette entry cluster k stands at: a, the interpolants in order, b.
constexpr int ClusterEntry[2][4] = {{0, 2, 1, 1}, {0, 2, 3, 1}};

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm2(const double a[3]) { return Dot(a, a); }

// The integer sums of the clusters: n, S = sum k, Q = sum k^2 and per
// channel P = sum k d (the centred colours sum to zero).
struct ClusterSums {
    int32_t N, S, Q;
    double P[3];
    // N * Q - S^2 is N^2 times the variance of k: zero when all members share one cluster,
    // positive otherwise. Two members in clusters 0 and 3 give 2 * 9 - 3 * 3 = 9.
    double Denominator() const { return double(int64_t(N) * Q - int64_t(S) * S); }
};

ClusterSums SumsOf(const QarnAxisFit* f) {
    ClusterSums s{f->Count, 0, 0, {0, 0, 0}};
    for (int i = 0; i < f->Count; ++i) {
        const int k = f->Cluster[i];
        s.S += k;
        s.Q += k * k;
        for (int ch = 0; ch < 3; ++ch) s.P[ch] += k * f->Centred[i][ch];
    }
    return s;
}

// The least-squares line through the members at parameters k / L.
void Endpoints(QarnAxisFit* f, const ClusterSums& s, bool boxed) {
    const double l = f->L;
    // Dividing by L and L^2 turns sums over k into sums over t = k / L, so L must not be 0 here.
    // The plain colour sums are zero because the colours are centred.
    QarnLineSums line{double(s.N), s.S / l, s.Q / (l * l), {0, 0, 0}, {s.P[0] / l, s.P[1] / l, s.P[2] / l}};
    QarnLineEndpoints(line, 3, boxed ? f->Lo : nullptr, boxed ? f->Hi : nullptr, f->E0, f->E1);
}

int Occupied(const QarnAxisFit* f, int counts[4]) {
    std::fill(counts, counts + 4, 0);
    for (int i = 0; i < f->Count; ++i) ++counts[f->Cluster[i]];
    int occupied = 0;
    for (int k = 0; k <= f->L; ++k) occupied += counts[k] > 0;
    return occupied;
}

// One member across a boundary when the line explains no less of the
// variance; the first such move is taken.
bool TryMoves(QarnAxisFit* f, const double* t, ClusterSums& s, bool boxed) {
    int counts[4];
    const int occupied = Occupied(f, counts);
    // For centred colours the explained variance is N * |P|^2 / (N * Q - S^2); N never changes, so
    // the comparison leaves it out.
    const double explained = Norm2(s.P) / s.Denominator();
    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? +1 : -1;
        for (int k = pass == 0 ? 0 : 1; k <= (pass == 0 ? f->L - 1 : f->L); ++k) {
            // Taking the last member out of one of only two clusters could leave a single cluster
            // and a zero denominator.
            if (counts[k] == 0 || (counts[k] == 1 && occupied == 2)) continue;
            int j = -1;
            for (int i = 0; i < f->Count; ++i)
                if (f->Cluster[i] == k && (j < 0 || (step > 0 ? t[i] > t[j] : t[i] < t[j]))) j = i;
            ClusterSums moved = s;
            moved.S += step;
            // (k + step)^2 - k^2 is 2 * step * k + 1: from cluster 2 down to 1 that is -3.
            moved.Q += 2 * step * k + 1;
            for (int ch = 0; ch < 3; ++ch) moved.P[ch] += step * f->Centred[j][ch];
            // An equal score also counts as a move, so moves alone need not come to an end; the
            // iteration limit in RunAxisFit ends them.
            if (Norm2(moved.P) / moved.Denominator() >= explained) {
                f->Cluster[j] = k + step;
                s = moved;
                Endpoints(f, s, boxed);
                return true;
            }
        }
    }
    return false;
}

// Endpoints that leave clusters unused at the ends move inwards.
bool Adjust(QarnAxisFit* f) {
    int counts[4];
    const int occupied = Occupied(f, counts);
    double delta[3];
    for (int ch = 0; ch < 3; ++ch) delta[ch] = f->E1[ch] - f->E0[ch];
    if (occupied == 2 && !(counts[0] > 0 && counts[f->L] > 0)) {
        // The two clusters in use become k0 and k1, and the endpoints are put on them. With L = 3,
        // clusters 1 and 2 and endpoints 0 and 0.9, the new endpoints are 0.3 and 0.6.
        int k0 = -1, k1 = -1;
        for (int k = 0; k <= f->L; ++k)
            if (counts[k] > 0) (k0 < 0 ? k0 : k1) = k;
        for (int ch = 0; ch < 3; ++ch) {
            const double e0 = f->E0[ch];
            f->E0[ch] = e0 + delta[ch] * k0 / f->L;
            f->E1[ch] = e0 + delta[ch] * k1 / f->L;
        }
        return true;
    }
    // Three neighbouring positions of four are in use, so the line is cut to them. Clusters 1, 2,
    // 3 turn into 0, 1, 2 only when the caller's next pass assigns them again; until then Cluster
    // may hold a 3 although L is 2.
    if (f->L == 3 && occupied == 3 && (counts[0] == 0 || counts[3] == 0)) {
        for (int ch = 0; ch < 3; ++ch) {
            if (counts[0] == 0)
                f->E0[ch] += delta[ch] / 3;
            else
                f->E1[ch] = f->E0[ch] + delta[ch] * 2 / 3;
        }
        f->L = 2;
        return true;
    }
    return false;
}

void RunAxisFit(QarnAxisFit* f, bool boxed) {
    double t[16];
    double tmin = 0, tmax = 0;
    for (int i = 0; i < f->Count; ++i) {
        t[i] = Dot(f->Centred[i], f->Axis);
        if (i == 0 || t[i] < tmin) tmin = t[i];
        if (i == 0 || t[i] > tmax) tmax = t[i];
        f->Cluster[i] = -1;
    }
    for (int iteration = 1; iteration <= FitIterations + 1; ++iteration) {
        bool changed = iteration == 1;
        for (int i = 0; i < f->Count; ++i) {
            int k = f->L;
            // Boundaries lie halfway between neighbouring positions: for L = 3 and a span of 0 to
            // 3 they are 0.5, 1.5 and 2.5, so t = 1.6 goes to cluster 2. Anything at or beyond the
            // last one keeps k = L.
            for (int b = 0; b < f->L; ++b)
                if (t[i] < (b + 0.5) / f->L * (tmax - tmin) + tmin) {
                    k = b;
                    break;
                }
            changed |= f->Cluster[i] != k;
            f->Cluster[i] = k;
        }
        // The extra pass stops here: the clusters now match the last endpoints and L, which Adjust
        // may have changed in the pass before.
        if (iteration > FitIterations) return;
        int counts[4];
        // One cluster gives no line, as when all projections are equal and every member lands in
        // cluster L. L = 0 reports this, and E0 and E1 must not be used then.
        if (Occupied(f, counts) == 1) {
            f->L = 0;
            return;
        }
        ClusterSums s = SumsOf(f);
        bool stable = !changed;
        if (!stable)
            Endpoints(f, s, boxed);
        else if (TryMoves(f, t, s, boxed))
            stable = false;
        // Adjust waits until nothing else moves, or for the last regular pass, since an empty
        // cluster may still fill before that. Its new endpoints need another assignment, so stable
        // is withdrawn.
        if ((stable || iteration == FitIterations) && Adjust(f)) stable = false;
        if (stable) return;
        tmin = Dot(f->E0, f->Axis);
        tmax = Dot(f->E1, f->Axis);
    }
}

bool OutsideBox(const QarnAxisFit* f) {
    for (int ch = 0; ch < 3; ++ch)
        for (double e : {f->E0[ch], f->E1[ch]})
            if (e < f->Lo[ch] || e > f->Hi[ch]) return true;
    return false;
}

// The input of the shared arithmetic: unscaled and scaled colours, weights.
struct BlockColors {
    int Count;
    double Color[16][3], Scaled[16][3], Weights[3];
};

BlockColors ColorsOf(const QarnBlockFit* fit) {
    BlockColors b;
    b.Count = std::clamp(fit->MemberCount, 0, 16);
    // A negative or NaN weight fails the comparison and becomes 0.
    for (int ch = 0; ch < 3; ++ch) b.Weights[ch] = fit->Weights[ch] > 0 ? fit->Weights[ch] : 0.0;
    for (int i = 0; i < b.Count; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            b.Color[i][ch] = fit->Colors[i][ch];
            b.Scaled[i][ch] = b.Color[i][ch] * b.Weights[ch];
        }
    return b;
}

int RequestedMode(const QarnBlockFit* fit) { return fit->RequestedMode == 3 ? 3 : 4; }

void SingleColor(QarnBlockFit* fit, const BlockColors& b) {
    QarnSingleColorResult r;
    QarnFitSingleColor(b.Scaled, b.Color[0], b.Count, b.Weights, RequestedMode(fit), QarnSingleColorTies::Chip, &r);
    std::memcpy(fit->Endpoints, r.Endpoints, sizeof r.Endpoints);
    for (int i = 0; i < b.Count; ++i) fit->Indices[i] = r.Index;
    fit->ChosenMode = r.ChosenMode;
}

struct Candidate {
    double Error;
    int32_t Mode;
    int32_t Endpoints[2][3];
    int32_t Indices[16];
};

Candidate Assign(const BlockColors& b, int entries, const int32_t* cluster, const double e0[3], const double e1[3]) {
    Candidate c;
    c.Mode = entries;
    c.Error = AssignQarnIndicesHw(entries, b.Count, cluster, b.Scaled, b.Weights, e0, e1, c.Endpoints, c.Indices);
    return c;
}

}  // namespace

void FitQarnEndpointsHw(QarnAxisFit* fit) { RunAxisFit(fit, false); }

void RefitQarnEndpointsInBoxHw(QarnAxisFit* fit) { RunAxisFit(fit, true); }

// Works in two steps. Each channel picks, on its own, the best of four grid pairs while members
// stay in the given clusters; then each member looks for its nearest entry in the finished
// palette. An index can therefore differ from the one its cluster stands for, and the returned
// error belongs to the final indices.
double AssignQarnIndicesHw(int32_t entries, int32_t count, const int32_t* cluster, const double (*scaled)[3],
                           const double weights[3], const double e0[3], const double e1[3], int32_t endpoints[2][3],
                           int32_t* indices) {
    entries = entries == 3 ? 3 : 4;
    const int last = entries - 1;
    double palette[3][4];
    for (int ch = 0; ch < 3; ++ch) {
        const int bits = QarnChannelBits[ch];
        uint32_t pairs[4][2];
        QarnGridPairs(e0[ch], e1[ch], weights[ch], bits, pairs);
        double cnt[4] = {0, 0, 0, 0}, sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < count; ++i) {
            const int k = std::clamp(cluster[i], 0, last);
            cnt[k] += 1;
            sum[k] += scaled[i][ch];
        }
        double best = 0;
        int chosen = -1;
        for (int p = 0; p < 4; ++p) {
            double entry[4];
            QarnChannelPalette(pairs[p][0], pairs[p][1], entries, weights[ch], entry);
            double error = 0;
            for (int k = 0; k <= last; ++k) {
                const double pos = entry[ClusterEntry[entries - 3][k]];
                // The squared distances of a cluster to pos add up to this plus the sum of the
                // squared colours, which is the same for all four pairs and is dropped. The result
                // can be negative, so the first pair is recognised by chosen, not by a starting
                // value of best.
                error += cnt[k] * pos * pos - 2 * sum[k] * pos;
            }
            if (chosen < 0 || error < best) {
                best = error;
                chosen = p;
            }
        }
        QarnChannelPalette(pairs[chosen][0], pairs[chosen][1], entries, weights[ch], palette[ch]);
        endpoints[0][ch] = int32_t(pairs[chosen][0] >> (8 - bits));
        endpoints[1][ch] = int32_t(pairs[chosen][1] >> (8 - bits));
    }
    double total = 0;
    for (int i = 0; i < count; ++i) {
        int nearest = 0;
        double nearestError = 0;
        // With three entries the search stops at index 2, so no member gets index 3. Equal errors
        // keep the lower index.
        for (int e = 0; e < entries; ++e) {
            double error = 0;
            for (int ch = 0; ch < 3; ++ch) error += (scaled[i][ch] - palette[ch][e]) * (scaled[i][ch] - palette[ch][e]);
            if (e == 0 || error < nearestError) {
                nearest = e;
                nearestError = error;
            }
        }
        indices[i] = nearest;
        total += nearestError;
    }
    return total;
}

void FitQarnSingleColorHw(QarnBlockFit* fit) { SingleColor(fit, ColorsOf(fit)); }

void QuantizeQarnBlockHw(QarnBlockFit* fit) {
    const BlockColors b = ColorsOf(fit);
    const int requested = RequestedMode(fit);
    std::memset(fit->Endpoints, 0, sizeof fit->Endpoints);
    fit->ChosenMode = requested;
    // Must come before the one-colour test, which is true of an empty block and would hand
    // SingleColor a first colour that was never filled in.
    if (b.Count == 0) return;
    if (QarnIsOneColor(b.Color, b.Count)) return SingleColor(fit, b);

    QarnAxisFit axis{};
    axis.Count = b.Count;
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < b.Count; ++i)
        for (int ch = 0; ch < 3; ++ch) mean[ch] += b.Scaled[i][ch] / b.Count;
    for (int ch = 0; ch < 3; ++ch) {
        // Scaled colours run from 0 to the weight, so the box shifts by the mean as they do:
        // weight 0.609 and mean 0.2 give -0.2 to 0.409.
        axis.Lo[ch] = -mean[ch];
        axis.Hi[ch] = b.Weights[ch] - mean[ch];
        for (int i = 0; i < b.Count; ++i) axis.Centred[i][ch] = b.Scaled[i][ch] - mean[ch];
    }
    double cov[6];
    QarnCovariance(axis.Centred, b.Count, cov);
    // There is no axis when the colours differ only in channels of weight 0, since the covariance
    // is then zero.
    if (!QarnPrincipalAxis(cov, axis.Axis)) return SingleColor(fit, b);

    axis.L = requested - 1;
    FitQarnEndpointsHw(&axis);
    if (axis.L > 0 && OutsideBox(&axis)) {
        // The first fit may have lowered L to 2; the limited fit starts again from the full number
        // of intervals.
        axis.L = requested - 1;
        RefitQarnEndpointsInBoxHw(&axis);
    }
    if (axis.L == 0) return SingleColor(fit, b);
    double e0[3], e1[3];
    for (int ch = 0; ch < 3; ++ch) {
        e0[ch] = axis.E0[ch] + mean[ch];
        e1[ch] = axis.E1[ch] + mean[ch];
    }
    const int chosen = axis.L + 1;
    Candidate best = Assign(b, chosen == 4 ? 4 : 3, axis.Cluster, e0, e1);
    if (chosen == 3 && requested == 4) {
        // The fit dropped a position: try the two four-colour spans that
        // put the three used positions at either end.
        double lower[3], upper[3];
        int32_t shifted[16];
        for (int ch = 0; ch < 3; ++ch) {
            // Half the span is one step between the three positions, so each endpoint is pushed
            // out by one step. In one channel, 0.2 and 0.6 give lower = 0 and the positions 0,
            // 0.2, 0.4, 0.6, of which the members use the last three; upper = 0.8 leaves them the
            // first three.
            lower[ch] = e0[ch] - (e1[ch] - e0[ch]) / 2;
            upper[ch] = e1[ch] + (e1[ch] - e0[ch]) / 2;
        }
        for (int i = 0; i < b.Count; ++i) shifted[i] = axis.Cluster[i] + 1;
        for (const Candidate& c : {Assign(b, 4, shifted, lower, e1), Assign(b, 4, axis.Cluster, e0, upper)})
            if (c.Error < best.Error) best = c;
    }
    std::memcpy(fit->Endpoints, best.Endpoints, sizeof best.Endpoints);
    // Only the members' indices were written in the candidate.
    std::memcpy(fit->Indices, best.Indices, sizeof(int32_t) * b.Count);
    fit->ChosenMode = best.Mode;
}

bool EncodeQarnBlocksHw(const QarnSurfaceDesc* source, QarnSurfaceDesc* output, uint8_t* blocks, uint32_t flags,
                        const float weights[3]) {
    if (!source || !output || !blocks || !weights) return false;
    const DDPIXELFORMAT& pf = source->ddpfPixelFormat;
    const uint32_t bits = pf.dwRGBBitCount;
    if ((bits != 24 && bits != 32) || !source->lpSurface) return false;
    const uint32_t width = source->dwWidth, height = source->dwHeight, bytes = bits / 8;
    const auto* pixels = static_cast<const uint8_t*>(source->lpSurface);
    const bool bgr = (flags & QarnInputMask) == QarnInputBGR;
    const uint32_t masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
    QarnFillOutputDesc(source, output, blocks, flags);
    uint8_t* out = blocks;
    for (uint32_t y = 0; y < height; y += 4) {
        const uint32_t rows = std::min(4u, height - y);
        for (uint32_t x = 0; x < width; x += 4, out += 8) {
            const uint32_t cols = std::min(4u, width - x);
            QarnBlockFit fit{};
            int32_t member[16];
            for (int ch = 0; ch < 3; ++ch) fit.Weights[ch] = weights[ch] > 0 ? weights[ch] : 0.0f;
            for (uint32_t k = 0; k < 16; ++k) {
                member[k] = QarnNoMember;
                const uint32_t r = k / 4, c = k % 4;
                if (r >= rows || c >= cols) continue;
                const uint8_t* p = pixels + ptrdiff_t(int64_t(y + r) * source->lPitch + int64_t(x + c) * bytes);
                // Both byte orders are brought to red in bits 16 to 23, green in 8 to 15 and blue
                // below, and the masks apply to that. The fourth byte of 32-bit pixels is not
                // read.
                const uint32_t value = bgr ? uint32_t(p[2]) << 16 | p[1] << 8 | p[0] : uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t mask = masks[ch];
                    // Dividing by the shifted mask maps a full field to 1: mask 0xFF00 has shift
                    // 8, and a byte of 51 gives 51 / 255 = 0.2. A zero mask makes the channel 0.
                    const int shift = mask ? std::countr_zero(mask) : 0;
                    fit.Colors[fit.MemberCount][ch] =
                        mask ? float((value & mask) >> shift) / float(mask >> shift) : 0.0f;
                }
                member[k] = fit.MemberCount++;
            }
            // The count is compared with the texels inside the image, so an edge block of 2 x 4
            // texels with 8 members still asks for four entries.
            fit.RequestedMode = uint32_t(fit.MemberCount) < rows * cols ? 3 : 4;
            QuantizeQarnBlockHw(&fit);
            QarnWriteFittedColorBlock(out, fit.Endpoints, fit.ChosenMode, member, fit.Indices);
        }
    }
    return true;
}

uint8_t* CompressQarnLevelHw(GLContext* gc, int32_t width, int32_t height, int32_t bitsPerPixel, const void* pixels,
                             uint32_t* outSize, uint32_t inputMode) {
    if (outSize) *outSize = 0;
    if (!gc || !pixels || width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
    const uint64_t size = QarnImageBytes(uint32_t(width), uint32_t(height), 0);
    const uint64_t pitch = uint64_t(width) * uint32_t(bitsPerPixel) / 8;
    // Both values are cast to 32 bits below, so the limits are tested before anything is
    // allocated.
    if (size > 0x7FFFFFFFu || pitch > 0x7FFFFFFFu) return nullptr;
    auto* blocks = static_cast<uint8_t*>(gc->Services.Alloc(gc, size_t(size)));
    if (!blocks) return nullptr;
    QarnSurfaceDesc source;
    std::memset(&source, 0, sizeof source);
    source.dwSize = sizeof source;
    source.dwFlags = QarnSourceDescFlags;
    source.dwHeight = uint32_t(height);
    source.dwWidth = uint32_t(width);
    source.lPitch = int32_t(pitch);
    source.lpSurface = const_cast<void*>(pixels);
    source.ddpfPixelFormat.dwSize = sizeof source.ddpfPixelFormat;
    source.ddpfPixelFormat.dwFlags = DDPF_RGB;
    source.ddpfPixelFormat.dwRGBBitCount = uint32_t(bitsPerPixel);
    source.ddpfPixelFormat.dwRBitMask = 0xFF0000u;
    source.ddpfPixelFormat.dwGBitMask = 0xFF00u;
    source.ddpfPixelFormat.dwBBitMask = 0xFFu;
    QarnSurfaceDesc output;
    // The result needs no check: the tests above already rule out a null pixel pointer, a failed
    // allocation and any depth other than 24 or 32 bits.
    EncodeQarnBlocksHw(&source, &output, blocks, inputMode & QarnInputMask, QarnChipWeights);
    *outSize = uint32_t(size);
    return blocks;
}
