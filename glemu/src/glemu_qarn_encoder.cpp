// GLemu's Qarn encoder. The colour search works on a block's distinct
// colours: sorted along an axis, every ordered split into three or four
// groups is scored by the variance its least-squares line explains, the
// best split's regression direction becomes the next axis, and the search
// stops when an order comes round again.
#include "glemu/src/glemu_qarn_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "chip/qarn_fit.h"

// Encodes a surface as Qarn blocks of 4x4 texels, walking it row by row. For each block
// QarnEncodeImage gathers the texels into a colour work item and an alpha one, has them fitted,
// and writes the alpha part, if any, ahead of the colour part. A colour fit merges equal colours,
// looks for a line through them in weighted space centred on the block mean, then rounds the
// line's ends to the channel grid and picks palette entries. An alpha fit tries several level
// layouts and keeps the one with the least error. The alpha threshold and the failure record are
// file-level variables shared by all calls, so the threshold has to be set before an image is
// encoded.
const float QarnGLemuWeights[3] = {0.3086f, 0.6094f, 0.0820f};

namespace {

QarnFailure LastFailure;
// Tells whether LastFailure holds anything. A later success does not reset it, so a caller that
// wants to know about one operation clears it first.
bool Failed = false;
// On a 0 to 255 scale whatever the width of the source's alpha field; QarnEncodeImage rescales it
// to the field.
uint32_t AlphaThreshold = 0;

// Keeps the pointer, not the text, so the expression must outlive the record; the checks here pass
// string literals. A second failure overwrites the first.
bool Fail(const char* expression, int32_t line) {
    LastFailure = {expression, line};
    Failed = true;
    return false;
}

// An internal check: on failure the operation ends with false.
#define QARN_CHECK(condition, text, line) \
    do {                                  \
        if (!(condition)) return Fail(text, line); \
    } while (0)

constexpr int SearchIterations = 16;
constexpr int BoxIterations = 8;
constexpr int RingSize = 16;
// Counts line refits and single moves together, and so bounds the alpha loop even if assignments
// were to alternate without settling.
constexpr int AlphaRefits = 65;
constexpr double Infinity = std::numeric_limits<double>::infinity();

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The weights sum to 1 and the weighted centred values sum to 0, up to rounding. ScoreSplit's
// short formulas rest on both, so colours must be merged by adding weights and centred on the mean
// of the members, not of the distinct colours.
struct DistinctColors {
    int32_t Count;
    double Scaled[16][3];   // as the members have them
    double Centred[16][3];  // less the block mean
    double Weight[16];      // members merged / member count
    int32_t Of[16];         // each member's distinct colour
};

struct Split {
    // Kept as a fraction so that two splits can be compared by cross-multiplying; Denom is
    // positive in every split that is kept.
    double Numer, Denom;  // the score is Numer / Denom, lower is better
    double E0[3], E1[3];  // centred endpoints at positions 0 and L
    // Palette steps between E0 and E1; L + 1 is the number of colours handed to QarnPartition.
    int32_t L;
    double Axis[3];
};

struct OrderRing {
    int32_t Orders[RingSize][16];
    // Next is the place written next. Once Filled reaches RingSize, the oldest order is the one
    // replaced.
    int32_t Filled, Next;
};

struct Partition {
    double Error;
    int32_t Endpoints[2][3];
    int32_t Index[16];  // per distinct colour
};

// Ascending projection; equal projections keep the order they had before,
// or its reverse.
void QarnSortByAxis(const DistinctColors& dc, const double axis[3], const int32_t* before, bool reverseTies,
                    int32_t* out) {
    const int m = dc.Count;
    double projection[16];
    for (int j = 0; j < m; ++j) projection[j] = Dot(dc.Centred[j], axis);
    // The stable sort below keeps this starting sequence among equal projections, which is how the
    // caller steers ties. out must not be the same array as before, as the reversed copy would
    // read entries already overwritten.
    for (int q = 0; q < m; ++q) out[q] = before[reverseTies ? m - 1 - q : q];
    std::stable_sort(out, out + m, [&](int32_t a, int32_t b) { return projection[a] < projection[b]; });
}

// A sequence read from its other end has the same contiguous groups with the endpoints swapped, so
// 0 1 2 and 2 1 0 count as one order and an axis that merely flips sign does not keep the search
// going.
bool QarnSameOrder(const int32_t* a, const int32_t* b, int m) {
    bool forwards = true, backwards = true;
    for (int q = 0; q < m; ++q) {
        forwards &= a[q] == b[q];
        backwards &= a[q] == b[m - 1 - q];
    }
    return forwards || backwards;
}

bool InRing(const OrderRing& ring, const int32_t* order, int m) {
    for (int r = 0; r < ring.Filled; ++r)
        if (QarnSameOrder(ring.Orders[r], order, m)) return true;
    return false;
}

// Sorts along the axis into the ring's next place; true when the order, and
// its resort with ties reversed, both came round before.
bool SortIntoRing(OrderRing& ring, const DistinctColors& dc, const double axis[3], int32_t* order) {
    int32_t sorted[16];
    QarnSortByAxis(dc, axis, order, false, sorted);
    bool repeated = false;
    // With no equal projections the second sort gives the same sequence again, so the order counts
    // as repeated at once. With ties, the reversed variant gets a chance to be a new order before
    // the search gives up.
    if (InRing(ring, sorted, dc.Count)) {
        QarnSortByAxis(dc, axis, order, true, sorted);
        repeated = InRing(ring, sorted, dc.Count);
    }
    std::copy(sorted, sorted + dc.Count, ring.Orders[ring.Next]);
    ring.Next = (ring.Next + 1) % RingSize;
    ring.Filled = std::min(ring.Filled + 1, RingSize);
    // The caller's order is replaced even when the result is true, and it is the tie-breaking
    // sequence of the next sort.
    std::copy(sorted, sorted + dc.Count, order);
    return repeated;
}

// Running sums of the colours' weights and weighted centred values along
// the sorted sequence: entry q holds those of the first q colours.
struct SplitPrefix {
    // One entry more than the 16 colours, for the empty sum at 0. A group's total is then the
    // difference of two entries, whatever its size.
    double W[17];
    double WD[17][3];
};

// Scores one split of the sorted sequence (group starts in bounds) and keeps
// it when it is at least as good as the best so far.
void ScoreSplit(const DistinctColors& dc, const int32_t* order, const SplitPrefix& prefix, int L,
                const int32_t* bounds, const double* lo, const double* hi, Split* best, bool* found) {
    const int m = dc.Count;
    bool occupied[4] = {false, false, false, false};
    int k = 0;
    // The bounds ascend, so this count is the number of the highest occupied group. With 4 colours
    // and bounds 1, 2, 4 it is 2: groups 0, 1 and 2 hold one, one and two colours, and group 3 is
    // empty.
    for (int t = 0; t < L; ++t) k += bounds[t] < m;
    double S = 0, SS = 0, P[3] = {0, 0, 0};
    for (int group = 0, start = 0; group <= L; ++group) {
        const int end = group < L ? bounds[group] : m;
        occupied[group] = end > start;
        const double w = prefix.W[end] - prefix.W[start];
        S += w * group;
        SS += w * group * group;
        for (int ch = 0; ch < 3; ++ch) P[ch] += (prefix.WD[end][ch] - prefix.WD[start][ch]) * group;
        start = end;
    }
    int groups = 0;
    for (bool o : occupied) groups += o;
    // As the weights sum to 1, this is the variance of the group number. Two halves in groups 0
    // and 1 give S = 0.5, SS = 0.5 and D = 0.25.
    const double D = SS - S * S;
    // A split with all colours in one group has no line.
    if (groups < 2 || !(D > 0)) return;
    Split s;
    // Without a box the least-squares line has a closed form: its slope per group is P / D, and it
    // explains a variance of P.P / D. That is the score, negated so that lower is better.
    if (!lo) {
        // Endpoints only for a split that becomes the best.
        s.Numer = -Dot(P, P);
        s.Denom = D;
        // Both denominators are positive, so cross-multiplying keeps the comparison's direction
        // and saves two divisions per split. Equality passes, so among equal splits the one
        // visited last wins.
        if (*found && !(s.Numer * best->Denom <= best->Numer * s.Denom)) return;
        for (int ch = 0; ch < 3; ++ch) {
            // The line passes through the mean, 0 in centred values, at position S. Its value at
            // position g is therefore (g - S) * P / D, taken here at 0 and at k.
            s.E0[ch] = -S * P[ch] / D;
            s.E1[ch] = (k - S) * P[ch] / D;
        }
    } else {
        // The limits can move the endpoints away from the closed form, so the line is fitted from
        // sums over the colours and its error is measured directly. Positions are divided by k to
        // run from 0 to 1 between the endpoints.
        double position[16];
        for (int q = 0, group = 0; q < m; ++q) {
            while (group < L && q >= bounds[group]) ++group;
            position[q] = group;
        }
        QarnLineSums line{0, 0, 0, {0, 0, 0}, {0, 0, 0}};
        for (int q = 0; q < m; ++q) {
            const int j = order[q];
            const double w = dc.Weight[j], t = position[q] / k;
            line.W += w;
            line.T += w * t;
            line.TT += w * t * t;
            for (int ch = 0; ch < 3; ++ch) {
                line.X[ch] += w * dc.Centred[j][ch];
                line.TX[ch] += w * t * dc.Centred[j][ch];
            }
        }
        QarnLineEndpoints(line, 3, lo, hi, s.E0, s.E1);
        // The residual less the block's variance: negative when the line
        // explains some of it.
        double numer = 0;
        for (int q = 0; q < m; ++q) {
            const int j = order[q];
            const double t = position[q] / k;
            for (int ch = 0; ch < 3; ++ch) {
                const double r = s.E0[ch] + (s.E1[ch] - s.E0[ch]) * t - dc.Centred[j][ch];
                numer += dc.Weight[j] * (r * r - dc.Centred[j][ch] * dc.Centred[j][ch]);
            }
        }
        // With a denominator of 1 this is on the same scale as the closed form's -P.P / D, which
        // is also the residual less the variance.
        s.Numer = numer;
        s.Denom = 1;
        if (*found && !(s.Numer * best->Denom <= best->Numer * s.Denom)) return;
    }
    // Two groups with the first occupied sit exactly on the line's two ends, so only two colours
    // are needed: groups 0 and 3 give k = 3 but L = 1. With group 0 empty, E0 lies beyond the
    // colours and the full spacing must stay.
    s.L = groups == 2 && occupied[0] ? 1 : k;
    // P points along the fitted line when there are no limits, so it serves as the direction of
    // the next sort.
    std::copy(P, P + 3, s.Axis);
    *best = s;
    *found = true;
}

// Visits every split: all colours in group 0 first, then colours moved from
// the end into the higher groups, the first boundary outermost.
void VisitSplits(const DistinctColors& dc, const int32_t* order, const SplitPrefix& prefix, int L, int32_t* bounds,
                 int t, const double* lo, const double* hi, Split* best, bool* found) {
    if (t == L) return ScoreSplit(dc, order, prefix, L, bounds, lo, hi, best, found);
    // Each bound starts at the count and stops at the bound before it, which keeps them ascending
    // and allows empty groups. For 16 colours that makes 153 splits with two bounds and 969 with
    // three.
    for (int b = dc.Count; b >= (t == 0 ? 0 : bounds[t - 1]); --b) {
        bounds[t] = b;
        VisitSplits(dc, order, prefix, L, bounds, t + 1, lo, hi, best, found);
    }
}

bool SearchSplits(const DistinctColors& dc, const int32_t* order, int L, const double* lo, const double* hi,
                  Split* best, int32_t line) {
    SplitPrefix prefix;
    prefix.W[0] = 0;
    std::fill(prefix.WD[0], prefix.WD[0] + 3, 0.0);
    for (int q = 0; q < dc.Count; ++q) {
        const int j = order[q];
        prefix.W[q + 1] = prefix.W[q] + dc.Weight[j];
        for (int ch = 0; ch < 3; ++ch) prefix.WD[q + 1][ch] = prefix.WD[q][ch] + dc.Weight[j] * dc.Centred[j][ch];
    }
    int32_t bounds[3];
    // Starts afresh on each call, so the first usable split replaces whatever best held from an
    // earlier order, even if that one scored lower.
    bool found = false;
    VisitSplits(dc, order, prefix, L, bounds, 0, lo, hi, best, &found);
    // The line argument only labels the failure record, telling the box-limited fit (866) from the
    // free searches (649).
    QARN_CHECK(found && best->Numer < 0, "numer < 0", line);
    return true;
}

// The box-limited fit over the current order.
bool QarnFitEndpoints(const DistinctColors& dc, const int32_t* order, int L, const double* lo, const double* hi,
                      Split* best) {
    return SearchSplits(dc, order, L, lo, hi, best, 866);
}

// Takes endpoints in weighted space with the mean added back. Each channel has four candidate
// pairs on its grid, and as the squared distance is a sum over channels, the palettes are built
// once per channel and all 64 combinations are scored from them. The winner's indices are then
// worked out in a second pass.
bool QarnOptimalPartition(int entries, const DistinctColors& dc, const double w[3], const double e0[3],
                          const double e1[3], Partition* out) {
    QARN_CHECK(entries == 3 || entries == 4, "nColors == 3 || nColors == 4", 1038);
    // A channel of zero weight ends the operation with false here. Blocks that come down to one
    // colour do not pass this way.
    for (int i = 0; i < 3; ++i) QARN_CHECK(w[i] != 0, "w[i] != 0", 1043);
    const int n = dc.Count;
    QARN_CHECK(n <= MAX_PIXEL_PER_BLOCK, "n <= MAX_PIXEL_PER_BLOCK", 1069);
    uint32_t pairs[3][4][2];
    double palette[3][4][4];
    for (int ch = 0; ch < 3; ++ch) {
        QarnGridPairs(e0[ch], e1[ch], w[ch], QarnChannelBits[ch], pairs[ch]);
        for (int p = 0; p < 4; ++p)
            QarnChannelPalette(pairs[ch][p][0], pairs[ch][p][1], entries, w[ch], palette[ch][p]);
    }
    auto distance = [&](int j, const int pick[3], int e) {
        double d = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const double r = dc.Scaled[j][ch] - palette[ch][pick[ch]][e];
            d += r * r;
        }
        return d;
    };
    int i0 = -1;
    double bestScore = Infinity;
    for (int combination = 0; combination < 64; ++combination) {
        // Two bits per channel, channel 0 lowest: combination 27 picks pair 3 for channel 0, pair
        // 2 for channel 1 and pair 1 for channel 2.
        const int pick[3] = {combination & 3, (combination >> 2) & 3, combination >> 4};
        double score = 0;
        for (int j = 0; j < n; ++j) {
            double nearest = Infinity;
            for (int e = 0; e < entries; ++e) nearest = std::min(nearest, distance(j, pick, e));
            score += dc.Weight[j] * nearest;
        }
        // The strict comparison keeps the earliest combination on ties. If no distance is finite
        // no combination wins, i0 stays -1 and the check after the loop reports it.
        if (score < bestScore) {
            bestScore = score;
            i0 = combination;
        }
    }
    QARN_CHECK(i0 != -1, "i0 != -1", 1234);
    const int pick[3] = {i0 & 3, (i0 >> 2) & 3, i0 >> 4};
    // The shift drops the low bits of an eight-bit value and leaves the channel's own width: with
    // five bits, 255 becomes 31.
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < 2; ++e) out->Endpoints[e][ch] = int32_t(pairs[ch][pick[ch]][e] >> (8 - QarnChannelBits[ch]));
    out->Error = 0;
    for (int j = 0; j < n; ++j) {
        int j0 = -1;
        double nearest = Infinity;
        for (int e = 0; e < entries; ++e) {
            // The weight does not change which entry is nearest; it is there so that Error adds up
            // as the members' mean squared distance, comparable between palettes of three and four
            // entries.
            const double d = dc.Weight[j] * distance(j, pick, e);
            if (d < nearest) {
                nearest = d;
                j0 = e;
            }
        }
        QARN_CHECK(j0 != -1, "j0 != -1", 1261);
        out->Index[j] = j0;
        out->Error += nearest;
    }
    return true;
}

// A refinement candidate: new e0 = a0 e0 + b0 e1, new e1 = a1 e0 + b1 e1.
struct Refinement {
    double A0, B0, A1, B1;
};
// The two colours sit at the middle and one end of a three-entry palette. For e0 = 0.4 and e1 =
// 0.6 the first row gives 0.2 and 0.6, whose midpoint is 0.4 again.
const Refinement TwoColorsThree[] = {{2, -1, 0, 1}, {1, 0, -1, 2}};
// The six ways of placing two colours on two of the four evenly spaced entries. The fourth row
// puts both inside: 0.4 and 0.6 give 0.2 and 0.8, with 0.4 and 0.6 at the thirds.
const Refinement TwoColorsFour[] = {{1, 0, 0, 1},  {1, 0, -2, 3},      {3, -2, 0, 1},
                                    {2, -1, -1, 2}, {1.5, -0.5, 0, 1}, {1, 0, -0.5, 1.5}};
// Three evenly spaced colours laid on three neighbouring entries of four. Values 0, 0.5 and 1 give
// ends -0.5 and 1 in the first row, and so fall on the last three entries.
const Refinement ThreeColorsFour[] = {{1.5, -0.5, 0, 1}, {1, 0, -0.5, 1.5}};

// Quantises with the mode's palette, then tries the refinement candidates;
// chosenMode becomes 3 or 4 by the palette of the best.
bool QarnPartition(int m, int levelLimit, const DistinctColors& dc, const double w[3], const double e0[3],
                   const double e1[3], Partition* best, int32_t* chosenMode) {
    QARN_CHECK(m > 1, "*nColors > 1", 1622);
    QARN_CHECK(levelLimit > 1, "levelLimit > 1", 1623);
    QARN_CHECK(m <= levelLimit, "*nColors <= levelLimit", 1624);
    if (!QarnOptimalPartition(m == 4 ? 4 : 3, dc, w, e0, e1, best)) return false;
    int bestPass = m == 4 ? 1 : 0;
    // Pass 0 stands for the three-entry palette and pass 1 for the four-entry one, which a limit
    // of 3 rules out. Four colours have no candidates, so their first fit stands.
    for (int pass = 0; pass < 2 && 3 + pass <= levelLimit; ++pass) {
        const Refinement* list = nullptr;
        size_t count = 0;
        if (m == 2 && pass == 0) list = TwoColorsThree, count = std::size(TwoColorsThree);
        if (m == 2 && pass == 1) list = TwoColorsFour, count = std::size(TwoColorsFour);
        if (m == 3 && pass == 1) list = ThreeColorsFour, count = std::size(ThreeColorsFour);
        for (size_t c = 0; c < count; ++c) {
            double f0[3], f1[3];
            for (int ch = 0; ch < 3; ++ch) {
                f0[ch] = list[c].A0 * e0[ch] + list[c].B0 * e1[ch];
                f1[ch] = list[c].A1 * e0[ch] + list[c].B1 * e1[ch];
            }
            Partition trial;
            if (!QarnOptimalPartition(3 + pass, dc, w, f0, f1, &trial)) return false;
            // Strict, so on equal error the earlier fit stays.
            if (trial.Error < best->Error) {
                *best = trial;
                bestPass = pass;
            }
        }
    }
    *chosenMode = 3 + bestPass;
    return true;
}

// The colour comes from member 0 alone, and each member gets the same index. Callers must have
// made sure that the members agree, at least in the channels that have weight.
bool SingleColor(QarnColorWork* work, const double (*scaled)[3], const double w[3]) {
    const int R = work->RequestedMode;
    QARN_CHECK(R == 3 || R == 4, "*nColors == 3 || *nColors == 4", 1373);
    QarnSingleColorResult r;
    QarnFitSingleColor(scaled, work->Colors[0], work->MemberCount, w, R, QarnSingleColorTies::GLemu, &r);
    std::memcpy(work->Endpoints, r.Endpoints, sizeof r.Endpoints);
    for (int i = 0; i < work->MemberCount; ++i) work->Indices[i] = r.Index;
    work->ChosenMode = r.ChosenMode;
    return true;
}

bool OutsideBox(const Split& s, const double lo[3], const double hi[3]) {
    for (int ch = 0; ch < 3; ++ch)
        for (double e : {s.E0[ch], s.E1[ch]})
            if (e < lo[ch] || e > hi[ch]) return true;
    return false;
}

// The two distinct colours farthest apart (the first pair on ties).
void FarthestPair(const DistinctColors& dc, double axis[3]) {
    // Below any squared distance, so the first pair always sets the axis; the count must be at
    // least 2 or the axis stays unset.
    double best = -1;
    for (int a = 0; a < dc.Count; ++a)
        for (int b = a + 1; b < dc.Count; ++b) {
            double d[3];
            for (int ch = 0; ch < 3; ++ch) d[ch] = dc.Centred[b][ch] - dc.Centred[a][ch];
            if (Dot(d, d) > best) {
                best = Dot(d, d);
                std::copy(d, d + 3, axis);
            }
        }
}

// The two axis searches and the box-limited fit: centred endpoints and L.
bool SearchEndpoints(const DistinctColors& dc, const double principal[3], int requested, const double lo[3],
                     const double hi[3], Split* taken) {
    const int L = requested - 1;
    // One ring serves both searches and the box-limited fit, so the second search also stops on an
    // order that the first has already been through.
    OrderRing ring{};
    int32_t identity[16], firstOrder[16], secondOrder[16];
    for (int j = 0; j < dc.Count; ++j) identity[j] = j;

    std::copy(identity, identity + dc.Count, firstOrder);
    SortIntoRing(ring, dc, principal, firstOrder);
    Split first{};
    for (int iteration = 0; iteration < SearchIterations; ++iteration) {
        if (!SearchSplits(dc, firstOrder, L, nullptr, nullptr, &first, 649)) return false;
        // A repeated order ends the search before it is scored, so first keeps the split of the
        // order before it.
        if (SortIntoRing(ring, dc, first.Axis, firstOrder)) break;
    }

    std::copy(identity, identity + dc.Count, secondOrder);
    Split second{};
    // Stays false when the farthest pair's order is already in the ring. second then holds no
    // score, and its zero denominator must not reach the division below.
    bool reached = false;
    for (int iteration = 0; iteration < SearchIterations; ++iteration) {
        double axis[3];
        if (iteration == 0) {
            FarthestPair(dc, axis);
        } else {
            if (!SearchSplits(dc, secondOrder, L, nullptr, nullptr, &second, 649)) return false;
            reached = true;
            std::copy(second.Axis, second.Axis + 3, axis);
        }
        if (SortIntoRing(ring, dc, axis, secondOrder)) break;
    }

    const bool useSecond = reached && second.Numer / second.Denom <= first.Numer / first.Denom;
    *taken = useSecond ? second : first;
    // The box-limited fit goes on from the winning search's last order and overwrites it in place.
    int32_t* order = useSecond ? secondOrder : firstOrder;
    if (!OutsideBox(*taken, lo, hi)) return true;
    for (int iteration = 0; iteration < BoxIterations; ++iteration) {
        // Runs at least once before the ring can end the loop, so taken no longer holds the
        // unlimited line that failed the test.
        if (!QarnFitEndpoints(dc, order, L, lo, hi, taken)) return false;
        if (SortIntoRing(ring, dc, taken->Axis, order)) break;
    }
    return true;
}

// The one-dimensional box-limited line through the alphas at k / L.
void AlphaLine(const double* centred, const int32_t* cluster, int count, int L, double lo, double hi, double* e0,
               double* e1) {
    // The one-channel use of the same sums: just element 0 of X and TX is filled, and each alpha
    // counts 1, so W is the member count rather than 1.
    QarnLineSums line{0, 0, 0, {0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < count; ++i) {
        const double t = double(cluster[i]) / L;
        line.W += 1;
        line.T += t;
        line.TT += t * t;
        line.X[0] += centred[i];
        line.TX[0] += t * centred[i];
    }
    QarnLineEndpoints(line, 1, &lo, &hi, e0, e1);
}

double AlphaResidual(const double* centred, const int32_t* cluster, int count, int L, double e0, double e1) {
    double error = 0;
    for (int i = 0; i < count; ++i) {
        const double r = e0 + (e1 - e0) * cluster[i] / L - centred[i];
        error += r * r;
    }
    return error;
}

struct AlphaFit {
    int32_t Alpha0, Alpha1;
    int32_t Index[16];
    // Sum of squared differences on the 0 to 255 scale, measured after the endpoints and levels
    // are rounded.
    double Error;
};

// The first single-member move across a boundary that lowers the error.
bool MoveAlpha(const double* centred, int32_t* cluster, int count, int L, double lo, double hi, double* e0,
               double* e1) {
    int counts[8] = {};
    for (int i = 0; i < count; ++i) ++counts[cluster[i]];
    int occupied = 0;
    for (int k = 0; k <= L; ++k) occupied += counts[k] > 0;
    const double error = AlphaResidual(centred, cluster, count, L, *e0, *e1);
    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? +1 : -1;
        for (int k = pass == 0 ? 0 : 1; k <= (pass == 0 ? L - 1 : L); ++k) {
            // An empty cluster has nothing to give. With two clusters left, moving the only member
            // of one could merge them, and a single cluster does not determine a line.
            if (counts[k] == 0 || (counts[k] == 1 && occupied == 2)) continue;
            int j = -1;
            // Moving up takes the cluster's largest alpha and moving down its smallest, the member
            // nearest to the boundary it crosses.
            for (int i = 0; i < count; ++i)
                if (cluster[i] == k && (j < 0 || (step > 0 ? centred[i] > centred[j] : centred[i] < centred[j]))) j = i;
            int32_t trial[16];
            std::copy(cluster, cluster + count, trial);
            trial[j] = k + step;
            double t0, t1;
            AlphaLine(centred, trial, count, L, lo, hi, &t0, &t1);
            if (AlphaResidual(centred, trial, count, L, t0, t1) < error) {
                std::copy(trial, trial + count, cluster);
                *e0 = t0;
                *e1 = t1;
                return true;
            }
        }
    }
    return false;
}

bool QarnQuantizeAlpha(int levels, const double* alphas, int count, AlphaFit* out) {
    QARN_CHECK(levels > 1 && levels <= MAX_ALPHA_LEVELS, "level > 1 && level <= MAX_ALPHA_LEVELS", 2172);
    out->Alpha0 = out->Alpha1 = 0;
    out->Error = 0;
    // Reached when the codes for 0 and 1 cover every alpha; the error of 0 then lets such a layout
    // win.
    if (count <= 0) return true;
    double mean = 0;
    for (int i = 0; i < count; ++i) mean += alphas[i] / count;
    double centred[16];
    for (int i = 0; i < count; ++i) centred[i] = alphas[i] - mean;
    const double lo = -mean, hi = 1 - mean;
    const int L = levels - 1;
    double e0 = *std::min_element(centred, centred + count), e1 = *std::max_element(centred, centred + count);
    int32_t cluster[16];
    std::fill(cluster, cluster + count, -1);
    for (int refits = 0, iteration = 0;; ++iteration) {
        bool changed = iteration == 0;
        bool used[8] = {};
        for (int i = 0; i < count; ++i) {
            int k = L;
            // The boundaries lie halfway between neighbouring levels. With L = 7 the first is 1/14
            // of the way from e0 to e1, and anything past the last boundary goes to cluster L.
            for (int b = 0; b < L; ++b)
                if (centred[i] < (b + 0.5) / L * (e1 - e0) + e0) {
                    k = b;
                    break;
                }
            changed |= cluster[i] != k;
            cluster[i] = k;
            used[k] = true;
        }
        // Equal alphas all land in one cluster on the first turn, and both endpoints stay at that
        // value.
        if (std::count(used, used + 8, true) == 1) break;
        // A changed assignment gets a new line. Once it is stable, a single member is moved
        // instead, and the loop ends when no move lowers the error.
        if (changed)
            AlphaLine(centred, cluster, count, L, lo, hi, &e0, &e1);
        else if (!MoveAlpha(centred, cluster, count, L, lo, hi, &e0, &e1))
            break;
        if (++refits >= AlphaRefits) break;
    }
    out->Alpha0 = QarnRoundToByte((e0 + mean) * 255);
    out->Alpha1 = QarnRoundToByte((e1 + mean) * 255);
    // The endpoints are codes 0 and 1 and the levels between them follow from code 2, so a cluster
    // number is not an index. For 0 and 255 with eight levels, code 2 is (0 + 255 + 3) / 7 = 36
    // and code 7 is 219.
    int32_t level[8] = {out->Alpha0, out->Alpha1};
    for (int k = 2; k < levels; ++k)
        level[k] = ((levels - k) * out->Alpha0 + (k - 1) * out->Alpha1 + (levels - 2) / 2) / (levels - 1);
    // Indices are chosen anew against the rounded levels, since rounding can move an alpha closer
    // to another level than its cluster's.
    for (int i = 0; i < count; ++i) {
        const double target = alphas[i] * 255;
        int nearest = 0;
        for (int k = 1; k < levels; ++k)
            if (std::fabs(level[k] - target) < std::fabs(level[nearest] - target)) nearest = k;
        out->Index[i] = nearest;
        out->Error += (level[nearest] - target) * (level[nearest] - target);
    }
    return true;
}

// A zero mask would count 32 zeros, and shifting a 32-bit value by 32 is undefined.
uint32_t LowestShift(uint32_t mask) { return mask ? uint32_t(std::countr_zero(mask)) : 0; }

// (value and mask) on the 0..1 scale of the mask.
double Field(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    const uint32_t shift = LowestShift(mask);
    // With mask 0x7E0 the value 0x400 gives 32 / 63, about 0.508; a field of all ones gives
    // exactly 1.
    return double((value & mask) >> shift) / double(mask >> shift);
}

}  // namespace

// Points at the shared record, so the contents change with the next failure. The argument checks
// at the start of QarnEncodeImage return false without recording one.
const QarnFailure* QarnLastFailure() { return Failed ? &LastFailure : nullptr; }

void QarnClearFailure() { Failed = false; }

void QarnSetAlphaThreshold(uint32_t threshold) { AlphaThreshold = std::min(threshold, 255u); }

// True for null or for no members, with the work left untouched; a caller must not read a
// ChosenMode from an empty block.
bool QarnQuantizeColors(QarnColorWork* work) {
    if (!work || work->MemberCount <= 0) return true;
    QARN_CHECK(work->MemberCount <= MAX_PIXEL_PER_BLOCK, "n <= MAX_PIXEL_PER_BLOCK", 1069);
    const int n = work->MemberCount, requested = work->RequestedMode;
    QARN_CHECK(requested == 3 || requested == 4, "*nColors == 3 || *nColors == 4", 1373);
    double w[3], scaled[16][3], mean[3] = {0, 0, 0};
    // A negative weight, or one that is not a number, becomes 0.
    for (int ch = 0; ch < 3; ++ch) w[ch] = work->Weights[ch] > 0 ? work->Weights[ch] : 0.0;
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            scaled[i][ch] = work->Colors[i][ch] * w[ch];
            mean[ch] += scaled[i][ch] / n;
        }
    if (QarnIsOneColor(work->Colors, n)) return SingleColor(work, scaled, w);

    DistinctColors dc{};
    double lo[3], hi[3];
    for (int ch = 0; ch < 3; ++ch) {
        // The range 0 to w of each weighted channel, seen from the mean: weight 0.5 and mean 0.2
        // give -0.2 to 0.3.
        lo[ch] = -mean[ch];
        hi[ch] = w[ch] - mean[ch];
    }
    for (int i = 0; i < n; ++i) {
        int j = 0;
        while (j < dc.Count && std::memcmp(dc.Scaled[j], scaled[i], sizeof scaled[i]) != 0) ++j;
        if (j == dc.Count) {
            std::copy(scaled[i], scaled[i] + 3, dc.Scaled[j]);
            for (int ch = 0; ch < 3; ++ch) dc.Centred[j][ch] = scaled[i][ch] - mean[ch];
            ++dc.Count;
        }
        // Four equal members of sixteen end up as one colour of weight 0.25.
        dc.Weight[j] += 1.0 / n;
        dc.Of[i] = j;
    }
    // Colours that differ only in a channel of no weight look alike here.
    if (dc.Count == 1) return SingleColor(work, scaled, w);

    Partition part;
    int32_t chosen = 0;
    // Two colours are their own line, so the search is skipped and the refinements try the other
    // placings.
    if (dc.Count == 2) {
        if (!QarnPartition(2, requested, dc, w, dc.Scaled[0], dc.Scaled[1], &part, &chosen)) return false;
    } else {
        double centred[16][3], cov[6], axis[3];
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 3; ++ch) centred[i][ch] = scaled[i][ch] - mean[ch];
        // Taken over the members, not the distinct colours, so a frequent colour pulls the axis in
        // proportion.
        QarnCovariance(centred, n, cov);
        if (!QarnPrincipalAxis(cov, axis)) return SingleColor(work, scaled, w);
        Split taken;
        if (!SearchEndpoints(dc, axis, requested, lo, hi, &taken)) return false;
        double e0[3], e1[3];
        for (int ch = 0; ch < 3; ++ch) {
            // The search works around the mean, whereas the partition compares with Scaled values,
            // so the mean has to go back in.
            e0[ch] = taken.E0[ch] + mean[ch];
            e1[ch] = taken.E1[ch] + mean[ch];
        }
        if (!QarnPartition(taken.L + 1, requested, dc, w, e0, e1, &part, &chosen)) return false;
    }
    std::memcpy(work->Endpoints, part.Endpoints, sizeof part.Endpoints);
    for (int i = 0; i < n; ++i) work->Indices[i] = part.Index[dc.Of[i]];
    work->ChosenMode = chosen;
    return true;
}

bool QarnEncodeAlpha(QarnAlphaWork* work) {
    if (!work) return true;
    QARN_CHECK(work->MemberCount <= MAX_PIXEL_PER_BLOCK, "n <= MAX_PIXEL_PER_BLOCK", 1069);
    const int n = std::max(work->MemberCount, 0);
    bool any0 = false, any1 = false;
    for (int i = 0; i < n; ++i) {
        any0 |= work->Alphas[i] == 0.0f;
        any1 |= work->Alphas[i] == 1.0f;
    }
    // Candidates in order; the eight-level fit of all members stands in
    // when no candidate counts under the keep flags.
    int chosen = -1;
    double bestError = Infinity;
    for (int candidate = 0; candidate < 5; ++candidate) {
        // Candidates 0 and 1 fit all members with eight and six levels. Candidates 2, 3 and 4 use
        // six levels and leave alpha 0, alpha 1 or both to the fixed codes 6 and 7, so those
        // members stay out of the fit.
        const bool zeroCode = candidate == 2 || candidate == 4, oneCode = candidate == 3 || candidate == 4;
        if ((candidate == 2 && !any0) || (candidate == 3 && !any1) || (candidate == 4 && !any0 && !any1)) continue;
        const int levels = candidate == 0 ? 8 : 6;
        double fitted[16];
        int32_t which[16], count = 0;
        for (int i = 0; i < n; ++i) {
            const float a = work->Alphas[i];
            if ((zeroCode && a == 0.0f) || (oneCode && a == 1.0f)) continue;
            which[count] = i;
            fitted[count++] = a;
        }
        AlphaFit fit;
        if (!QarnQuantizeAlpha(levels, fitted, count, &fit)) return false;
        bool counts = true;
        // Without a fixed code, an exact 0 counts as kept only if an endpoint rounds to 0. The
        // next line asks the same of 1 and 255.
        if (work->KeepZero && any0 && !zeroCode) counts = fit.Alpha0 == 0 || fit.Alpha1 == 0;
        if (work->KeepOne && any1 && !oneCode) counts = counts && (fit.Alpha0 == 255 || fit.Alpha1 == 255);
        const bool better = counts && fit.Error < bestError;
        if (!better && !(candidate == 0 && chosen < 0)) continue;
        chosen = candidate;
        if (better) bestError = fit.Error;
        work->Levels = levels;
        work->Alpha0 = fit.Alpha0;
        work->Alpha1 = fit.Alpha1;
        // Gives each member its fixed code first; the next loop then overwrites those that took
        // part in the fit.
        for (int i = 0; i < n; ++i) work->Indices[i] = work->Alphas[i] == 0.0f && zeroCode ? 6 : 7;
        for (int c = 0; c < count; ++c) work->Indices[which[c]] = fit.Index[c];
    }
    return true;
}

bool QarnEncodeImage(const QarnSurfaceDesc* source, const uint8_t* palette, QarnSurfaceDesc* output,
                     uint8_t* blocks, uint32_t flags, const float weights[3]) {
    if (!source || !output || !blocks || !weights || !source->lpSurface) return false;
    const DDPIXELFORMAT& pf = source->ddpfPixelFormat;
    const uint32_t bytes = (pf.dwRGBBitCount + 7) / 8;
    if (bytes < 1 || bytes > 4 || (palette && bytes != 1)) return false;
    QarnFillOutputDesc(source, output, blocks, flags);
    const uint32_t width = source->dwWidth, height = source->dwHeight;
    const uint32_t mode = flags & QarnInputMask;
    const bool explicitAlpha = flags & QarnAlphaExplicit, interpolated = !explicitAlpha && (flags & QarnAlphaInterpolated);
    const uint32_t masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask}, alphaMask = pf.dwRGBAlphaBitMask;
    const uint32_t alphaShift = LowestShift(alphaMask);
    // Brings the 0 to 255 threshold onto the alpha field, in place. For mask 0xF000 and threshold
    // 128 it is 15 * 128 / 255 = 7, so 0x7000, and a texel needs a field of 8 or more to be a
    // member.
    const uint32_t threshold = ((alphaMask >> alphaShift) * AlphaThreshold / 255) << alphaShift;
    const uint32_t keyLow = source->ddckCKSrcBlt.dwColorSpaceLowValue, keyHigh = source->ddckCKSrcBlt.dwColorSpaceHighValue;
    const auto* pixels = static_cast<const uint8_t*>(source->lpSurface);
    uint8_t* out = blocks;
    for (uint32_t y = 0; y < height; y += 4) {
        for (uint32_t x = 0; x < width; x += 4) {
            QarnColorWork work{};
            QarnAlphaWork alpha{};
            double alphas[16];
            int32_t member[16], alphaMember[16], inside = 0;
            for (int ch = 0; ch < 3; ++ch) work.Weights[ch] = weights[ch];
            alpha.KeepZero = (flags & QarnAlphaKeepZero) != 0;
            alpha.KeepOne = (flags & QarnAlphaKeepOne) != 0;
            for (uint32_t k = 0; k < 16; ++k) {
                // Texels past the right or bottom edge keep these values and count in neither fit.
                member[k] = alphaMember[k] = QarnNoMember;
                alphas[k] = -1;
                const uint32_t tx = x + k % 4, ty = y + k / 4;
                if (tx >= width || ty >= height) continue;
                ++inside;
                // Worked out in signed 64 bits, so a negative pitch steps backwards and large
                // surfaces do not wrap.
                const uint8_t* p = pixels + ptrdiff_t(int64_t(ty) * source->lPitch + int64_t(tx) * bytes);
                uint32_t value = 0;
                for (uint32_t b = 0; b < bytes; ++b) value |= uint32_t(p[b]) << (8 * b);
                const uint8_t* entry = palette ? palette + 4 * value : nullptr;
                // Paletted texels and sources without an alpha field are opaque.
                const double a = entry || !alphaMask ? 1.0 : Field(value, alphaMask);
                alphas[k] = a;
                // Every texel inside the image joins the alpha fit, including those left out of
                // the colours below, so the two member numberings can differ.
                alphaMember[k] = alpha.MemberCount;
                alpha.Alphas[alpha.MemberCount++] = (value & alphaMask) == alphaMask || entry ? 1.0f : float(a);
                bool isMember = true;
                if (mode == QarnInputColorKey) {
                    // The key range is compared as one number, not channel by channel, with both
                    // limits belonging to the key. A palette entry is put together with its first
                    // byte lowest; other texels lose their alpha bits first.
                    const uint32_t key = entry ? uint32_t(entry[0]) | entry[1] << 8 | entry[2] << 16
                                               : value & (masks[0] | masks[1] | masks[2]);
                    isMember = key < keyLow || key > keyHigh;
                } else if (mode == QarnInputAlphaThreshold && !entry) {
                    isMember = (value & alphaMask) > threshold;
                }
                if (!isMember) continue;
                for (int ch = 0; ch < 3; ++ch)
                    work.Colors[work.MemberCount][ch] = entry ? entry[ch] / 255.0 : Field(value, masks[ch]);
                member[k] = work.MemberCount++;
            }
            // Explicit alpha wins when both flags are set. Either kind adds 8 bytes ahead of the
            // colours, so a block takes 16 bytes with alpha and 8 without.
            if (explicitAlpha) {
                QarnWriteExplicitAlpha(out, alphas);
                out += 8;
            } else if (interpolated) {
                if (!QarnEncodeAlpha(&alpha)) return false;
                int32_t index[16];
                for (int k = 0; k < 16; ++k)
                    index[k] = alphaMember[k] == QarnNoMember ? QarnNoMember : alpha.Indices[alphaMember[k]];
                QarnWriteInterpolatedAlpha(out, uint32_t(alpha.Alpha0), uint32_t(alpha.Alpha1), alpha.Levels, index);
                out += 8;
            }
            // A texel inside the image that is not a member asks for the three-colour mode. One
            // that merely hangs over the edge does not: a 2x2 image with 4 members of 4 inside
            // still asks for 4.
            work.RequestedMode = work.MemberCount < inside ? 3 : 4;
            if (!QarnQuantizeColors(&work)) return false;
            // With no members the fit leaves ChosenMode at 0, so mode 3 is passed instead.
            QarnWriteFittedColorBlock(out, work.Endpoints, work.MemberCount ? work.ChosenMode : 3, member, work.Indices);
            out += 8;
        }
    }
    return true;
}
