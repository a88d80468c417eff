#include "passes/grid_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "symbol/fixed_pattern.h"
#include "symbol/version_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double Length(Vec a) {
    return std::hypot(a.x, a.y);
}

// Ink of the patch: 0 light to 255 dark whatever the polarity, bilinear between pixel
// middles; beyond the patch its nearest edge pixel.
class Ink {
public:
    explicit Ink(const GreyPatch& patch) : p_(patch) {}
    double At(Vec q) const {
        double px = q.x - 0.5 - p_.left, py = q.y - 0.5 - p_.top;
        if (!(px >= -1e6 && px <= 1e6 && py >= -1e6 && py <= 1e6)) return 0;
        px = std::clamp(px, 0.0, static_cast<double>(p_.width - 1));
        py = std::clamp(py, 0.0, static_cast<double>(p_.height - 1));
        const int32_t ix = std::min(static_cast<int32_t>(px), p_.width - 2 < 0 ? 0 : p_.width - 2);
        const int32_t iy =
            std::min(static_cast<int32_t>(py), p_.height - 2 < 0 ? 0 : p_.height - 2);
        const double fx = std::min(1.0, px - ix), fy = std::min(1.0, py - iy);
        const uint8_t* row = p_.levels + static_cast<ptrdiff_t>(iy) * p_.stride;
        const uint8_t* next = iy + 1 < p_.height ? row + p_.stride : row;
        const int32_t ix1 = ix + 1 < p_.width ? ix + 1 : ix;
        const double top = row[ix] + fx * (row[ix1] - row[ix]);
        const double bottom = next[ix] + fx * (next[ix1] - next[ix]);
        const double level = top + fy * (bottom - top);
        return p_.inverted ? level : 255.0 - level;
    }

private:
    const GreyPatch& p_;
};

// ---- The centre pattern's bars ------------------------------------------------------------

inline constexpr int32_t kMaxStack = 10;     // bars followed across the seed
inline constexpr double kProfileStep = 0.5;  // pixels between them

struct CentreBar {
    Vec a, b;       // its ends on its middle line, a toward -direction
    Vec direction;  // unit, along the bar
    double length;
};

struct Stack {
    CentreBar bars[kMaxStack];
    int32_t count;
    double module;  // pixels a module across the bars
    double dark, light;
    Vec across;  // unit, the order of the bars
};

// The median of three.
double Median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Where ink falls below `mid` walking from `from` along `step` (unit), a light stretch of
// less than `bridge` pixels bridged; the crossing interpolated. Each sample is the mean of three
// across the walk, `spread` pixels apart along `across`, which holds noise back. Stops after
// `limit` pixels. Where glare or a shadow lightens the bar below `mid`, it is still dark by
// `contrast` (when above 0) over the lighter of the light rows beside it, `side` pixels away
// along `across`.
double WalkToEnd(const Ink& ink, Vec from, Vec step, Vec across, double spread, double mid,
                 double bridge, double limit, double side, double contrast) {
    auto at = [&](Vec q) {
        return (ink.At(q) + ink.At(q + spread * across) + ink.At(q - spread * across)) / 3;
    };
    auto dark = [&](Vec q, double value) {
        if (value >= mid) return true;
        if (contrast <= 0) return false;
        const double beside = std::min(at(q + side * across), at(q - side * across));
        return value - beside >= contrast;
    };
    double last = 0, previous = at(from);
    double lightFrom = -1;
    for (double t = 0.5; t <= limit; t += 0.5) {
        const Vec q = from + t * step;
        const double value = at(q);
        if (dark(q, value)) {
            last = t;
            lightFrom = -1;
        } else {
            if (lightFrom < 0) {
                // The crossing between the last dark sample and this one.
                const double k = previous > value ? (previous - mid) / (previous - value) : 0.5;
                lightFrom = t - 0.5 + 0.5 * std::clamp(k, 0.0, 1.0);
            }
            if (t - last > bridge) return lightFrom;
        }
        previous = value;
    }
    return lightFrom >= 0 ? lightFrom : limit;
}

// The middle of the dark run of a profile along `across` through `at` that holds `at`, within
// `reach` pixels either way. When the run is wider than `widest` (it runs on into dark modules
// beyond the pattern) its edge on the side of `inward` (+1 or -1 along `across`) and a half
// `module` give the middle. False when neither serves.
bool RunMiddle(const Ink& ink, Vec at, Vec across, double mid, double reach, double widest,
               double inward, double module, double* offset) {
    if (ink.At(at) < mid) return false;
    auto edge = [&](double sign) {
        double previous = ink.At(at);
        for (double t = 0.25; t <= reach; t += 0.25) {
            const double value = ink.At(at + (sign * t) * across);
            if (value < mid) {
                const double k = previous > value ? (previous - mid) / (previous - value) : 0.5;
                return t - 0.25 + 0.25 * std::clamp(k, 0.0, 1.0);
            }
            previous = value;
        }
        return -1.0;
    };
    const double forward = edge(1.0), backward = edge(-1.0);
    if (forward >= 0 && backward >= 0 && forward + backward <= widest) {
        *offset = (forward - backward) / 2.0;
        return true;
    }
    const double inner = inward > 0 ? forward : backward;
    if (inner < 0 || inner > widest) return false;
    *offset = inward * (inner - module / 2);
    return true;
}

// A profile across the seed's bars: at each place, the median ink of three points along the
// bars, so that a data module beside one does not break it.
struct Profile {
    const double* values;  // 2 * half + 1 samples, kProfileStep apart, the seed's middle at half
    int32_t half;
    double At(double t) const {
        const int32_t i = static_cast<int32_t>(std::lround(t / kProfileStep)) + half;
        return i < 0 || i > 2 * half ? 0.0 : values[i];
    }
};

// The frame of a seed: its middle, its direction and the direction across it.
struct SeedFrame {
    Vec c, d, n;
    double length;
};

SeedFrame FrameOfSeed(const GridSeed& seed) {
    const double radians = seed.degrees * kPi / 180.0;
    const Vec d{std::cos(radians), -std::sin(radians)};
    return SeedFrame{Vec{seed.x, seed.y}, d, Vec{-d.y, d.x}, seed.length};
}

Profile SampleProfile(GridState& work, const Ink& ink, const SeedFrame& f, const GridSeed& seed) {
    const double reach = std::min(0.6 * f.length, std::max(16.0 * seed.width, 0.15 * f.length));
    const int32_t half =
        std::min<int32_t>(kGridProfileSamples / 2 - 1, static_cast<int32_t>(reach / kProfileStep));
    const double along[3] = {-0.22 * f.length, 0.07 * f.length, 0.29 * f.length};
    for (int32_t i = -half; i <= half; ++i) {
        const double t = i * kProfileStep;
        double v[3];
        for (int32_t k = 0; k < 3; ++k)
            v[k] = ink.At(f.c + along[k] * f.d + t * f.n);
        work.profile[i + half] = Median3(v[0], v[1], v[2]);
    }
    return Profile{work.profile, half};
}

// Dark runs of the profile, as [start, end) in pixels from the seed's middle.
struct ProfileRun {
    double start, end;
};
inline constexpr int32_t kMaxProfileRuns = 96;

// The runs of the profile at or above `mid` (up to kMaxProfileRuns), and the one over the seed
// (for a gap, the nearest beside it) within `near` of its middle: its index, or -1.
int32_t DarkRuns(const Profile& profile, double mid, double near, ProfileRun* runs,
                 int32_t* runCount) {
    *runCount = 0;
    int32_t seedRun = -1;
    const int32_t half = profile.half;
    for (int32_t i = 0; i <= 2 * half; ++i) {
        if (profile.values[i] < mid) continue;
        int32_t j = i;
        while (j + 1 <= 2 * half && profile.values[j + 1] >= mid)
            ++j;
        if (*runCount < kMaxProfileRuns) {
            ProfileRun& run = runs[*runCount];
            run = {(i - half) * kProfileStep, (j + 1 - half) * kProfileStep};
            const double distance = run.start > 0 ? run.start : run.end < 0 ? -run.end : 0.0;
            if (distance <= near &&
                (seedRun < 0 ||
                 distance < (runs[seedRun].start > 0 ? runs[seedRun].start : -runs[seedRun].end))) {
                seedRun = *runCount;
            }
            ++*runCount;
        }
        i = j;
    }
    return seedRun;
}

// Grows the stack of runs outward from the seed's run, each way: the next run a period on,
// about a module wide (the pattern's last bar may run into the dark modules beyond it: its near
// half a period is the bar). Sets the first and last run of the stack and their middles in
// `centre`; returns the period between bars, first taken as `period`.
double GrowStack(const ProfileRun* runs, int32_t runCount, int32_t seedRun, double period,
                 double* centre, int32_t* firstOut, int32_t* lastOut) {
    int32_t first = seedRun, last = seedRun;
    for (int32_t r = 0; r < runCount; ++r)
        centre[r] = (runs[r].start + runs[r].end) / 2;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t sign = -1; sign <= 1; sign += 2) {
            int32_t run = sign < 0 ? first : last;
            while (last - first + 1 < kMaxStack) {
                const int32_t next = run + sign;
                if (next < 0 || next >= runCount) break;
                double spacing = std::fabs(centre[next] - centre[run]);
                const double width = runs[next].end - runs[next].start;
                const bool merged = width > 0.85 * period;
                if (merged) {
                    const double middle =
                        sign > 0 ? runs[next].start + period / 4 : runs[next].end - period / 4;
                    spacing = std::fabs(middle - centre[run]);
                    if (spacing >= 0.6 * period && spacing <= 1.5 * period) centre[next] = middle;
                }
                if (spacing < 0.6 * period || spacing > 1.5 * period) break;
                run = next;
                if (sign < 0) {
                    first = run;
                } else {
                    last = run;
                }
                if (merged) break;
            }
        }
        if (last > first) period = (centre[last] - centre[first]) / (last - first);
    }
    *firstOut = first;
    *lastOut = last;
    return period;
}

// Measures the bar of the stack whose middle lies `middle` across from the seed's: its middle
// line from its middle at a few places along it, then walked out to its ends. False when it is
// no bar (a data row, a merged run): too few places, too steep, or not of the seed's length.
bool MeasureStackBar(const Ink& ink, const SeedFrame& f, double middle, double mid, double module,
                     double contrast, bool lowerHalf, CentreBar* bar) {
    double sumS = 0, sumO = 0, sumSS = 0, sumSO = 0;
    int32_t points = 0;
    for (const double s : {-0.36, -0.18, 0.0, 0.13, 0.31}) {
        const Vec q = f.c + (s * f.length) * f.d + middle * f.n;
        double offset;
        const double inward = lowerHalf ? 1.0 : -1.0;
        if (!RunMiddle(ink, q, f.n, mid, module * 1.2, module * 1.6, inward, module, &offset))
            continue;
        const double o = middle + offset;
        sumS += s * f.length;
        sumO += o;
        sumSS += s * f.length * s * f.length;
        sumSO += s * f.length * o;
        ++points;
    }
    if (points < 2) return false;
    const double meanS = sumS / points, meanO = sumO / points;
    const double varS = sumSS / points - meanS * meanS;
    const double slope = varS > 1e-9 ? (sumSO / points - meanS * meanO) / varS : 0.0;
    if (std::fabs(slope) > 0.15) return false;
    Vec direction = f.d + slope * f.n;
    direction = (1.0 / Length(direction)) * direction;
    const Vec centre = f.c + meanS * f.d + meanO * f.n;
    const double limit = 1.6 * f.length + 4 * module;
    const Vec across{-direction.y, direction.x};
    const double spread = 0.25 * module;
    const double forward = WalkToEnd(ink, centre, direction, across, spread, mid, 0.5 * module,
                                     limit, module, contrast);
    const double backward = WalkToEnd(ink, centre, -1.0 * direction, across, spread, mid,
                                      0.5 * module, limit, module, contrast);
    bar->direction = direction;
    bar->a = centre - backward * direction;
    bar->b = centre + forward * direction;
    bar->length = forward + backward;
    return bar->length >= 0.55 * f.length && bar->length <= 1.8 * f.length;
}

// Seen in perspective the bars are not parallel and their spacing changes along them, so that
// a profile across them at places far apart along them loses the bars far from the seed: the
// stack is grown beyond its last bar each way where the last two bars put the next one, its
// line and spacing extrapolated, as long as a bar of about their length is measured there.
void ExtendStack(const Ink& ink, double mid, double contrast, Stack* stack) {
    for (int32_t sign = -1; sign <= 1; sign += 2) {
        while (stack->count < kMaxStack) {
            const int32_t count = stack->count;
            const CentreBar& last = stack->bars[sign > 0 ? count - 1 : 0];
            const CentreBar& before = stack->bars[sign > 0 ? count - 2 : 1];
            const Vec lastMiddle = 0.5 * (last.a + last.b),
                      beforeMiddle = 0.5 * (before.a + before.b);
            Vec d = 2.0 * last.direction - before.direction;
            if (!(Length(d) > 0.5)) break;
            d = (1.0 / Length(d)) * d;
            const Vec n{-d.y, d.x};
            const double period = Dot(lastMiddle - beforeMiddle, stack->across) * sign;
            if (!(period > 1.0)) break;
            const Vec middle = 2.0 * lastMiddle - beforeMiddle;
            const double length = 2 * last.length - before.length;
            if (!(length > 4 * period)) break;
            // The frame's across runs as the stack's.
            const double turn = Dot(n, stack->across) >= 0 ? 1.0 : -1.0;
            const SeedFrame frame{middle, d, turn * n, length};
            CentreBar bar;
            if (!MeasureStackBar(ink, frame, 0.0, mid, period / 2, contrast, sign < 0, &bar)) break;
            const Vec found = 0.5 * (bar.a + bar.b);
            if (std::fabs(Dot(found - middle, stack->across)) > 0.3 * period) break;
            if (std::fabs(bar.length - last.length) > 0.25 * last.length) break;
            if (sign > 0) {
                stack->bars[stack->count++] = bar;
            } else {
                for (int32_t k = count; k > 0; --k)
                    stack->bars[k] = stack->bars[k - 1];
                stack->bars[0] = bar;
                ++stack->count;
            }
        }
    }
}

// Follows the bars parallel to the seed across it: a run of dark and light stripes a module
// each. Fills the stack in the order along `across`; false when fewer than three are found.
// A bar is followed through glare where it stays darker than the rows beside it by `glare`
// of the pattern's contrast (0: only where it is darker than the middle level).
bool FollowBars(GridState& work, const Ink& ink, const GridSeed& seed, double glare, Stack* stack) {
    const SeedFrame f = FrameOfSeed(seed);
    const Profile profile = SampleProfile(work, ink, f, seed);
    // Levels: the seed bar's ink (a gap's: its neighbours'), and the lightest within a few
    // modules of it.
    const double near = seed.gap ? 1.5 * seed.width + 1.5 : seed.width / 2;
    double dark = 0, light = 255;
    for (double t = -near; t <= near; t += kProfileStep)
        dark = std::max(dark, profile.At(t));
    for (double t = -3 * seed.width; t <= 3 * seed.width; t += kProfileStep)
        light = std::min(light, profile.At(t));
    if (dark - light < 24) return false;
    const double mid = (dark + light) / 2;

    ProfileRun runs[kMaxProfileRuns];
    int32_t runCount = 0;
    const int32_t seedRun = DarkRuns(profile, mid, near, runs, &runCount);
    if (seedRun < 0) return false;
    double centre[kMaxProfileRuns];
    int32_t first = 0, last = 0;
    // A period of twice the seed bar's width; thin ink (or light print spread on a dark
    // ground) makes the bars narrower than the gaps between them, and then the spacing of the
    // run nearest the seed's is tried.
    const double width = std::max(1.0, runs[seedRun].end - runs[seedRun].start);
    double period = GrowStack(runs, runCount, seedRun, 2 * width, centre, &first, &last);
    if (last - first + 1 < 3) {
        double spacing = 0;
        for (const int32_t next : {seedRun - 1, seedRun + 1}) {
            if (next < 0 || next >= runCount) continue;
            const double s = std::fabs((runs[next].start + runs[next].end) / 2 -
                                       (runs[seedRun].start + runs[seedRun].end) / 2);
            if (spacing == 0 || s < spacing) spacing = s;
        }
        if (spacing > 3 * width && spacing < 5 * width)
            period = GrowStack(runs, runCount, seedRun, spacing, centre, &first, &last);
    }
    const int32_t count = last - first + 1;
    if (count < 3 || count > kMaxStack) return false;

    stack->module = period / 2;
    stack->dark = dark;
    stack->light = light;
    stack->across = f.n;
    stack->count = 0;
    // Each bar measured; one that is no bar ends the stack there.
    CentreBar measured[kMaxStack];
    bool valid[kMaxStack];
    for (int32_t k = 0; k < count; ++k) {
        valid[k] = MeasureStackBar(ink, f, centre[first + k], mid, stack->module,
                                   glare * (dark - light), k < count / 2, &measured[k]);
    }
    int32_t low = seedRun - first, high = seedRun - first;
    if (!valid[low]) return false;
    while (low > 0 && valid[low - 1])
        --low;
    while (high + 1 < count && valid[high + 1])
        ++high;
    if (high - low + 1 < 3) return false;
    for (int32_t k = low; k <= high; ++k)
        stack->bars[stack->count++] = measured[k];
    ExtendStack(ink, mid, glare * (dark - light), stack);
    return true;
}

// ---- Readings of the stack ----------------------------------------------------------------

struct Reading {
    int32_t versionIndex;
    int32_t first;  // the stack's bar of the first long bar
    int32_t step;   // +1: the stack's order runs from the upper side, -1 the other way
    double error;
};

// How the ends of a reading's bars lie along them, seen at a slant and in perspective: bar i's
// end on side a at alpha + shift i, set in by `inset` when it is a short bar (b likewise, set
// in the other way). Fitted by least squares to the ends measured; false when the fit misses an
// end by more than `slack` or cannot be solved.
struct EndLine {
    double shift, inset, worst;
};
bool FitEnds(const double* ends, const bool* isShort, int32_t bars, double slack, EndLine* line) {
    // The normal equations of (alpha, shift, inset) over rows (1, i, short_i).
    double a[3][4] = {};
    for (int32_t i = 0; i < bars; ++i) {
        const double row[3] = {1.0, static_cast<double>(i), isShort[i] ? 1.0 : 0.0};
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t c = 0; c < 3; ++c)
                a[r][c] += row[r] * row[c];
            a[r][3] += row[r] * ends[i];
        }
    }
    for (int32_t k = 0; k < 3; ++k) {
        int32_t pivot = k;
        for (int32_t r = k + 1; r < 3; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[pivot][k])) pivot = r;
        if (!(std::fabs(a[pivot][k]) > 1e-9)) return false;
        for (int32_t c = 0; c < 4; ++c)
            std::swap(a[k][c], a[pivot][c]);
        for (int32_t r = 0; r < 3; ++r) {
            if (r == k) continue;
            const double f = a[r][k] / a[k][k];
            for (int32_t c = k; c < 4; ++c)
                a[r][c] -= f * a[k][c];
        }
    }
    const double alpha = a[0][3] / a[0][0], shift = a[1][3] / a[1][1], inset = a[2][3] / a[2][2];
    double worst = 0;
    for (int32_t i = 0; i < bars; ++i) {
        const double fitted = alpha + shift * i + (isShort[i] ? inset : 0.0);
        worst = std::max(worst, std::fabs(ends[i] - fitted));
    }
    *line = {shift, inset, worst};
    return worst <= slack;
}

// The readings of a stack as a centre pattern: a run of long bars, then short bars two modules
// shorter (a module at each end), as many as a version has.
int32_t ReadStack(const Stack& stack, Reading* out, int32_t capacity) {
    const double m = stack.module;
    int32_t count = 0;
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index) {
        const VersionInfo& version = VersionTable[index];
        const int32_t bars = version.longBars + version.shortBars;
        for (int32_t start = 0; start + bars <= stack.count; ++start) {
            for (int32_t step = -1; step <= 1; step += 2) {
                const int32_t first = step > 0 ? start : start + bars - 1;
                auto bar = [&](int32_t i) -> const CentreBar& {
                    return stack.bars[first + step * i];
                };
                bool fits = true;
                double error = 0;
                for (int32_t i = 0; i + 1 < bars && fits; ++i) {
                    const double drop = bar(i).length - bar(i + 1).length;
                    if (i + 1 == version.longBars) {
                        fits = drop >= 0.9 * m && drop <= 3.4 * m;
                        error += std::fabs(drop - 2 * m);
                    } else {
                        fits = std::fabs(drop) <= 0.8 * m;
                        error += std::fabs(drop);
                    }
                }
                // The short bars are set in at both ends.
                const CentreBar& lastLong = bar(version.longBars - 1);
                const CentreBar& firstShort = bar(version.longBars);
                const Vec along = lastLong.direction;
                const double inA = Dot(firstShort.a - lastLong.a, along);
                const double inB = Dot(lastLong.b - firstShort.b, along);
                auto setIn = [&](double a, double b) {
                    return a >= 0.25 * m && a <= 1.9 * m && b >= 0.25 * m && b <= 1.9 * m;
                };
                if (fits && !setIn(inA, inB)) {
                    // Seen at a slant, the symbol's sides cross the bars at other than a right
                    // angle, and each bar's ends lie further along than the last one's; the
                    // insets are measured against that shift, taken from the bars of one
                    // length.
                    double shiftA = 0, shiftB = 0;
                    int32_t pairs = 0;
                    for (int32_t i = 0; i + 1 < bars; ++i) {
                        if (i + 1 == version.longBars) continue;
                        shiftA += Dot(bar(i + 1).a - bar(i).a, along);
                        shiftB += Dot(bar(i + 1).b - bar(i).b, along);
                        ++pairs;
                    }
                    fits = pairs > 0 && setIn(inA - shiftA / pairs, inB + shiftB / pairs);
                }
                if (!fits) {
                    // In perspective the bars also grow from one to the next (the near side
                    // larger): each end is fitted along the stack, the short bars' set in.
                    double endsA[kMaxStack], endsB[kMaxStack];
                    bool isShort[kMaxStack];
                    for (int32_t i = 0; i < bars; ++i) {
                        endsA[i] = Dot(bar(i).a - bar(0).a, along);
                        endsB[i] = -Dot(bar(i).b - bar(0).a, along);
                        isShort[i] = i >= version.longBars;
                    }
                    EndLine lineA, lineB;
                    if (!FitEnds(endsA, isShort, bars, 0.7 * m, &lineA) ||
                        !FitEnds(endsB, isShort, bars, 0.7 * m, &lineB)) {
                        continue;
                    }
                    // Shifts are bounded by the slant a symbol can be read at, and the growth
                    // of the bars with them.
                    if (!setIn(lineA.inset, lineB.inset) || std::fabs(lineA.shift) > 1.0 * m ||
                        std::fabs(lineB.shift) > 1.0 * m ||
                        std::fabs(lineA.shift + lineB.shift) > 1.5 * m) {
                        continue;
                    }
                    error = (lineA.worst + lineB.worst) * (bars - 1) +
                            std::fabs(lineA.inset + lineB.inset - 2 * m);
                }
                // The module across the bars (m) and along them differ by up to a half when
                // the camera is tilted by 40 degrees.
                const double columns = bar(0).length / m;
                const double ratio = columns / version.moduleColumns;
                if (ratio < 0.66 || ratio > 1.5) continue;
                error += std::fabs(std::log(ratio)) * 4 * m;
                if (count < capacity) {
                    out[count++] = {index, first, step, error / m};
                }
            }
        }
    }
    std::sort(out, out + count, [](const Reading& a, const Reading& b) {
        const int32_t barsA = VersionTable[a.versionIndex].centreRows;
        const int32_t barsB = VersionTable[b.versionIndex].centreRows;
        if (barsA != barsB) return barsA > barsB;
        return a.error < b.error;
    });
    return count;
}

// ---- The fit ------------------------------------------------------------------------------

void AddConstraint(GridState& work, int32_t axis, Vec at, double value) {
    if (work.constraintCount >= kMaxGridConstraints) return;
    work.constraints[work.constraintCount++] = {at.x, at.y, axis, value, true};
}

// Fits the map to the active constraints, then drops those it misses by more than `slack`
// modules and fits again.
bool Fit(GridState& work, bool affine, Vec centre, double scale, double slack, Projective* map,
         Vec ridgeAlong = {0, 0}, double ridge = 0) {
    for (int32_t i = 0; i < work.constraintCount; ++i)
        work.constraints[i].active = true;
    for (int32_t round = 0; round < 2; ++round) {
        ProjectiveFit fit(centre.x, centre.y, scale);
        for (int32_t i = 0; i < work.constraintCount; ++i) {
            const GridConstraint& k = work.constraints[i];
            if (k.active) fit.Add(k.x, k.y, k.axis, k.value);
        }
        if (fit.Count(0) < 3 || fit.Count(1) < 3) return false;
        Projective solved;
        if (!fit.Solve(affine, &solved, ridgeAlong.x, ridgeAlong.y, ridge)) return false;
        *map = solved;
        if (round == 1) break;
        Projective back;
        if (!InvertProjective(solved, &back)) return false;
        int32_t dropped = 0;
        for (int32_t i = 0; i < work.constraintCount; ++i) {
            GridConstraint& k = work.constraints[i];
            if (!k.active) continue;
            double u, v;
            if (!MapProjective(back, k.x, k.y, &u, &v)) continue;
            const double got = k.axis == 0 ? u : v;
            if (std::fabs(got - k.value) > slack) {
                k.active = false;
                ++dropped;
            }
        }
        if (dropped == 0) break;
    }
    return true;
}

Vec Map(const Projective& map, double u, double v) {
    Vec q{0, 0};
    MapProjective(map, u, v, &q.x, &q.y);
    return q;
}

// The edge across a grid line of `axis` near grid point (u, v): dark before it (toward lower
// coordinates) when darkBefore, else after. Searched within `reach` modules either way; of the
// edges there the one nearest the prediction, moved `spread` pixels toward its dark side (the
// dark modules' growth, EdgeSpread).
bool FindEdge(const Ink& ink, const Projective& map, double u, double v, int32_t axis,
              bool darkBefore, double minContrast, double reach, double spread, Vec* found) {
    const double du = axis == 0 ? 0.5 : 0.0, dv = axis == 1 ? 0.5 : 0.0;
    const Vec p0 = Map(map, u, v);
    const Vec step = Map(map, u + du, v + dv) - Map(map, u - du, v - dv);  // a module
    if (!(Length(step) > 0.5)) return false;
    // Samples a tenth of a module apart; an edge's strength is the difference of the samples
    // half a module before and after it.
    constexpr int32_t kMaxHalf = 60;
    const int32_t span = std::clamp(static_cast<int32_t>(std::lround(reach * 10)), 1, kMaxHalf - 6);
    const int32_t half = span + 6;
    double s[2 * kMaxHalf + 1];
    for (int32_t i = -half; i <= half; ++i)
        s[i + half] = ink.At(p0 + (0.1 * i) * step);
    const double sign = darkBefore ? 1.0 : -1.0;
    auto strength = [&](int32_t i) { return sign * (s[i - 5 + half] - s[i + 5 + half]); };
    int32_t best = 0;
    bool any = false;
    for (int32_t i = -span; i <= span; ++i) {
        const double e = strength(i);
        if (e < minContrast || e < strength(i - 1) || e < strength(i + 1)) continue;
        if (!any || std::abs(i) < std::abs(best)) best = i;
        any = true;
    }
    if (!any) return false;
    const double before = s[best - 5 + half], after = s[best + 5 + half];
    const double mid = (before + after) / 2;
    double t = best * 0.1;
    for (int32_t i = best - 5; i < best + 5; ++i) {
        const double a = s[i + half], b = s[i + 1 + half];
        if ((a - mid) * (b - mid) <= 0 && a != b) {
            t = 0.1 * (i + (mid - a) / (b - a));
            break;
        }
    }
    *found = p0 + (t + (darkBefore ? -spread : spread) / Length(step)) * step;
    return true;
}

// Measures the reference columns and the outer rows of both sides, rows at distances
// [from, to) from the centre pattern, through `map`.
void MeasureRows(GridState& work, const Ink& ink, const VersionInfo& version, const Projective& map,
                 double minContrast, double spread, int32_t from, int32_t to) {
    const int32_t rows = version.moduleRows;
    for (int32_t sideIndex = 0; sideIndex < 2; ++sideIndex) {
        const bool upper = sideIndex == 0;
        int32_t gaps[kMaxGaps];
        const int32_t gapCount =
            GapColumnsOf(version, upper ? SymbolSide::kUpper : SymbolSide::kLower, gaps);
        for (int32_t distance = from; distance < to; ++distance) {
            // The upper side's rows run from the light row of the pattern outward; the lower
            // side's from the row after the pattern.
            const int32_t row =
                upper ? CentreFirstRow(version) - distance : CentreEndRow(version) + distance;
            if (upper ? row < 0 : row >= rows) break;
            const int32_t fromOuter = upper ? row : rows - 1 - row;
            const bool tick = fromOuter % 12 == 0 && row != CentreFirstRow(version);
            for (int32_t g = 0; g < gapCount; ++g) {
                const double column = gaps[g];
                Vec at;
                if (!tick) {
                    if (FindEdge(ink, map, column + 1, row + 0.5, 0, true, minContrast, 0.8, spread,
                                 &at)) {
                        AddConstraint(work, 0, at, column + 1);
                    }
                    continue;
                }
                // A tick across the light column: its edges along the column fix the rows.
                const bool outer = fromOuter == 0;
                const double near = upper ? row + 1 : row;  // toward the pattern
                const double far = upper ? row : row + 1;
                if (FindEdge(ink, map, column + 1.5, near, 1, upper, minContrast, 4.0, spread, &at))
                    AddConstraint(work, 1, at, near);
                if (FindEdge(ink, map, column + 1.5, far, 1, !upper, minContrast, 4.0, spread,
                             &at)) {
                    AddConstraint(work, 1, at, far);
                }
                if (outer && FindEdge(ink, map, column + 0.5, far, 1, !upper, minContrast, 4.0,
                                      spread, &at)) {
                    AddConstraint(work, 1, at, far);
                }
            }
        }
    }
}

// The constraints of the centre bars: their middle lines (rows) and their ends (columns), the
// ends moved `spread` pixels in.
void AddBarConstraints(GridState& work, const Stack& stack, const Reading& reading,
                       const VersionInfo& version, Vec u, double spread) {
    const int32_t bars = version.longBars + version.shortBars;
    const double columns = version.moduleColumns;
    for (int32_t i = 0; i < bars; ++i) {
        const CentreBar& bar = stack.bars[reading.first + reading.step * i];
        const bool isLong = i < version.longBars;
        const double row = CentreBarRow(version, i) + 0.5;
        const bool aFirst = Dot(bar.b - bar.a, u) > 0;
        const Vec start = aFirst ? bar.a : bar.b, end = aFirst ? bar.b : bar.a;
        const Vec in = (spread / std::max(1.0, Length(end - start))) * (end - start);
        AddConstraint(work, 0, start + in, isLong ? 0.0 : 1.0);
        AddConstraint(work, 0, end - in, isLong ? columns : columns - 1.0);
        for (const double t : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0})
            AddConstraint(work, 1, start + t * (end - start), row);
    }
}

// The light row before the first long bar is crossed by the reference columns alone: their
// edges along it place the columns along the bars, the slant along them included. False when
// the dark runs there are not the version's reference columns.
bool AddGapRowConstraints(GridState& work, const Ink& ink, const Stack& stack,
                          const Reading& reading, const VersionInfo& version, Vec u, Vec v,
                          double spread) {
    int32_t upper[kMaxGaps], lower[kMaxGaps];
    const int32_t upperCount = GapColumnsOf(version, SymbolSide::kUpper, upper);
    const int32_t lowerCount = GapColumnsOf(version, SymbolSide::kLower, lower);
    int32_t expected[2 * kMaxGaps];
    int32_t expectedCount = 0;
    for (int32_t column = 0; column < version.moduleColumns; ++column) {
        bool dark = false;
        for (int32_t i = 0; i < upperCount; ++i)
            dark = dark || upper[i] == column;
        for (int32_t i = 0; i < lowerCount; ++i)
            dark = dark || lower[i] == column;
        if (dark) expected[expectedCount++] = column;
    }
    const CentreBar& bar = stack.bars[reading.first];
    const bool aFirst = Dot(bar.b - bar.a, u) > 0;
    const Vec start = (aFirst ? bar.a : bar.b) - (2.0 * stack.module) * v;
    const Vec end = (aFirst ? bar.b : bar.a) - (2.0 * stack.module) * v;
    const double length = Length(end - start);
    if (!(length > 4)) return false;
    const Vec along = (1.0 / length) * (end - start);
    const double mid = (stack.dark + stack.light) / 2;
    struct Run {
        double start, end;
    };
    Run runs[2 * kMaxGaps];
    int32_t count = 0;
    bool inDark = false;
    double runStart = 0, previous = 0;
    const double step = 0.25;
    for (double t = 0; t <= length; t += step) {
        // The row's middle: half way between its edges on the bar and toward the data.
        const Vec q = start + t * along + (stack.module) * v;
        const double value = ink.At(q);
        if (t > 0 && (value >= mid) != inDark) {
            const double k = previous != value ? (mid - previous) / (value - previous) : 0.5;
            const double at = t - step + step * std::clamp(k, 0.0, 1.0);
            if (!inDark) {
                runStart = at;
            } else {
                if (count == 2 * kMaxGaps) return false;
                runs[count++] = {runStart, at};
            }
            inDark = !inDark;
        } else if (t == 0 && value >= mid) {
            return false;  // the row begins dark: not the light row
        }
        previous = value;
    }
    if (inDark || count != expectedCount) return false;
    for (int32_t i = 0; i < count; ++i) {
        const double width = runs[i].end - runs[i].start;
        if (width < 0.4 * stack.module || width > 1.9 * stack.module) return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const Vec base = start + stack.module * v;
        AddConstraint(work, 0, base + (runs[i].start + spread) * along, expected[i]);
        AddConstraint(work, 0, base + (runs[i].end - spread) * along, expected[i] + 1.0);
    }
    return true;
}

// How far dark modules have grown into their light neighbours, in pixels at each edge (negative
// when they have shrunk): ink spread in the print or a renderer that darkens every pixel a
// module touches. A light gap between two centre bars is then a module less twice that. Measured
// across each gap of the pattern at a few places along it, against the middle of the levels on
// that line (blur alone leaves the width); the median, 0 when too few gaps show.
double EdgeSpread(const Ink& ink, const Stack& stack, const Reading& reading,
                  const VersionInfo& version) {
    const int32_t bars = version.longBars + version.shortBars;
    const int32_t low = std::min(reading.first, reading.first + reading.step * (bars - 1));
    constexpr int32_t kMaxWidths = 2 * kMaxStack * 7;
    double widths[kMaxWidths];
    int32_t count = 0;
    const double m = stack.module;
    constexpr int32_t kSamples = 64;  // over two modules from a bar's middle line
    const double step = std::max(0.1, 2.0 * m / (kSamples - 1));
    for (int32_t k = low; k < low + bars - 1; ++k) {
        const CentreBar& bar = stack.bars[k];
        for (const double t : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}) {
            const Vec from = bar.a + t * (bar.b - bar.a);
            double lightest = 255, darkest = 0;
            double s[kSamples];
            const int32_t n = std::min(kSamples - 1, static_cast<int32_t>(2.0 * m / step));
            for (int32_t i = 0; i <= n; ++i) {
                s[i] = ink.At(from + (i * step) * stack.across);
                lightest = std::min(lightest, s[i]);
                darkest = std::max(darkest, s[i]);
            }
            if (darkest - lightest < 0.5 * (stack.dark - stack.light)) continue;
            const double mid = (darkest + lightest) / 2;
            double start = -1, end = -1;
            for (int32_t i = 0; i < n && end < 0; ++i) {
                const bool fall = s[i] >= mid && s[i + 1] < mid;
                const bool rise = s[i] < mid && s[i + 1] >= mid;
                const double at = step * (i + (mid - s[i]) / (s[i + 1] - s[i]));
                if (fall && start < 0) start = at;
                if (rise && start >= 0) end = at;
            }
            if (start >= 0 && end >= 0 && count < kMaxWidths) widths[count++] = end - start;
        }
    }
    if (count < 5) return 0;
    std::nth_element(widths, widths + count / 2, widths + count);
    const double spread = (m - widths[count / 2]) / 2;
    return std::clamp(spread, -0.25 * m, 0.25 * m);
}

// Fits a located reading: the bars' middle lines and ends, then the rows outward; every edge
// found moved `spread` pixels toward its dark side.
bool FitReading(GridState& work, const Ink& ink, const Stack& stack, const Reading& reading,
                double spread, GridSymbol* out) {
    const VersionInfo& version = VersionTable[reading.versionIndex];
    work.constraintCount = 0;
    // The v axis runs from the upper side (the first long bar) to the lower; u is v turned a
    // quarter back (the matrix as drawn, row 0 on top).
    const Vec v = (reading.step > 0 ? 1.0 : -1.0) * stack.across;
    const Vec u{v.y, -v.x};
    Vec centre{0, 0};
    const int32_t bars = version.longBars + version.shortBars;
    for (int32_t i = 0; i < bars; ++i) {
        const CentreBar& bar = stack.bars[reading.first + reading.step * i];
        centre = centre + (1.0 / bars) * (0.5 * (bar.a + bar.b));
    }
    AddBarConstraints(work, stack, reading, version, u, spread);
    const bool gapRow = AddGapRowConstraints(work, ink, stack, reading, version, u, v, spread);
    const double scale = stack.bars[reading.first].length / 2;
    // Until the rows reach out across the symbol, a slant across the bars is held back; one
    // along them shows in the gap row's columns.
    constexpr double kRidge = 4.0;
    Projective map;
    if (!(gapRow ? Fit(work, false, centre, scale, 0.6, &map, v, kRidge)
                 : Fit(work, true, centre, scale, 0.6, &map))) {
        return false;
    }
    const double minContrast = 0.35 * (stack.dark - stack.light);
    // Outward in growing steps: near rows fix the next ones' prediction.
    const int32_t reachRows = version.upperDataRows + 1;
    int32_t from = 0;
    for (int32_t to = 3; from < reachRows; to = std::min(reachRows, to + std::max(2, to / 4))) {
        MeasureRows(work, ink, version, map, minContrast, spread, from, to);
        from = to;
        // Without the gap row the first rows fit a parallelogram; from then on the slant.
        Projective next;
        const bool fitted = to < 8 && !gapRow ? Fit(work, true, centre, scale, 0.45, &next)
                                              : Fit(work, false, centre, scale, 0.45, &next) ||
                                                    Fit(work, true, centre, scale, 0.45, &next);
        if (!fitted) return false;
        map = next;
    }
    // Once more over every row with the whole fit.
    work.constraintCount = 0;
    AddBarConstraints(work, stack, reading, version, u, spread);
    AddGapRowConstraints(work, ink, stack, reading, version, u, v, spread);
    MeasureRows(work, ink, version, map, minContrast, spread, 0, reachRows);
    Projective final;
    const bool finalOk = Fit(work, false, centre, scale, 0.35, &final);
    if (finalOk) map = final;
    out->versionIndex = reading.versionIndex;
    out->map = map;
    out->fixedAgreement = 0;
    return true;
}

}  // namespace

int32_t LocateGridSymbols(GridState& work, const GreyPatch& patch, const GridSeed& seed,
                          GridSymbol (&out)[kMaxGridCandidates]) {
    if (!patch.levels || patch.width < 2 || patch.height < 2) return 0;
    const Ink ink(patch);
    Stack stack;
    if (!FollowBars(work, ink, seed, seed.glare, &stack)) return 0;
    Reading readings[32];
    const int32_t count = ReadStack(stack, readings, 32);
    // Each reading fitted on its edges as found, then, for the readings fitted, once more with the
    // edges moved back by the dark modules' growth when they grew or shrank by a tenth of a pixel
    // or more: a fit on grown edges lies a part of a module off, but the edges' growth is
    // measured on a few light gaps only, and where the first fit reads it is kept.
    constexpr int32_t kPlainFits = kMaxGridCandidates / 2;
    constexpr double kMinSpread = 0.1;
    int32_t fittedReading[kPlainFits];
    int32_t fitted = 0;
    for (int32_t i = 0; i < count && fitted < kPlainFits; ++i) {
        if (!FitReading(work, ink, stack, readings[i], 0.0, &out[fitted])) continue;
        fittedReading[fitted++] = i;
    }
    const int32_t plain = fitted;
    for (int32_t k = 0; k < plain; ++k) {
        const Reading& reading = readings[fittedReading[k]];
        const double spread = EdgeSpread(ink, stack, reading, VersionTable[reading.versionIndex]);
        if (std::fabs(spread) < kMinSpread) continue;
        if (FitReading(work, ink, stack, reading, spread, &out[fitted])) ++fitted;
    }
    return fitted;
}

namespace {

// The modules' ink of a symbol sampled (work.moduleInk, row by row).
struct ModuleInk {
    const float* values;
    int32_t columns, rows;
    double sharpen;  // how far a module is pushed from its neighbours
    double At(int32_t column, int32_t row) const { return values[row * columns + column]; }
    // Blur spreads a module into its neighbours: a module is decided on its ink pushed away
    // from the mean of its four neighbours (those inside the symbol).
    double Decided(int32_t column, int32_t row) const {
        const double v = At(column, row);
        double sum = 0;
        int32_t n = 0;
        const int32_t d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& e : d) {
            const int32_t c = column + e[0], r = row + e[1];
            if (c < 0 || r < 0 || c >= columns || r >= rows) continue;
            sum += At(c, r);
            ++n;
        }
        return n ? v + sharpen * (v - sum / n) : v;
    }
};

// Each module's ink: its middle and four points around it, a fifth of a module off.
ModuleInk SampleModuleInk(GridState& work, const Ink& ink, const Projective& map, int32_t columns,
                          int32_t rows, double sharpen) {
    float* values = work.moduleInk;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            double sum = 0;
            const double o[5][2] = {{0, 0}, {-0.2, -0.2}, {0.2, -0.2}, {-0.2, 0.2}, {0.2, 0.2}};
            for (const auto& d : o)
                sum += ink.At(Map(map, column + 0.5 + d[0], row + 0.5 + d[1]));
            values[row * columns + column] = static_cast<float>(sum / 5);
        }
    }
    return ModuleInk{values, columns, rows, sharpen};
}

// The centre pattern's rows: the mean ink of its bars and of its gaps.
struct PatternTones {
    double dark, light;
    double Middle() const { return (dark + light) / 2; }
};

PatternTones PatternTonesOf(const VersionInfo& version, const ModuleInk& modules) {
    double patternDark = 0, patternLight = 0;
    int32_t darkCount = 0, lightCount = 0;
    for (int32_t row = CentreFirstRow(version); row < CentreEndRow(version); ++row) {
        for (int32_t column = 0; column < modules.columns; column += 3) {
            const int32_t fixed = FixedModule(version, column, row);
            const double value = modules.At(column, row);
            if (fixed == kDarkModule) {
                patternDark += value;
                ++darkCount;
            } else if (fixed == kLightModule) {
                patternLight += value;
                ++lightCount;
            }
        }
    }
    return PatternTones{patternDark / std::max(1, darkCount),
                        patternLight / std::max(1, lightCount)};
}

// The threshold at `column` of a row whose gaps' thresholds are `mids`: interpolated between the
// gaps along the row, the first and last gap's beyond them.
double RowThreshold(const int32_t* gaps, const double* mids, int32_t gapCount, int32_t column) {
    const double at = column;
    if (at <= gaps[0]) return mids[0];
    if (at >= gaps[gapCount - 1]) return mids[gapCount - 1];
    int32_t g = 0;
    while (g + 1 < gapCount && gaps[g + 1] < at)
        ++g;
    const double t = (at - gaps[g]) / (gaps[g + 1] - gaps[g]);
    return mids[g] + t * (mids[g + 1] - mids[g]);
}

// Decides the modules of the rows [first, end) of one side (0 upper, 1 the centre pattern, 2
// lower) into `matrix`, counting the fixed modules sampled and those that agree. A row's
// threshold lies half way between the dark reference column and the light one beside it at
// each gap (a tick row taking the row before it), the pattern's rows take the pattern's middle;
// every threshold is moved by `offset` toward dark. Each module's distance from its threshold,
// in parts of the pattern's contrast, goes to `margins`.
void DecideSide(const VersionInfo& version, const ModuleInk& modules, int32_t sideIndex,
                const PatternTones& tones, double offset, ModuleMatrix* matrix, float* margins,
                int32_t* agree, int32_t* fixedCount) {
    const double patternMid = tones.Middle();
    const double contrast = std::max(1.0, std::fabs(tones.dark - tones.light));
    const int32_t rows = modules.rows, columns = modules.columns;
    int32_t first, end;
    SymbolSide side = SymbolSide::kUpper;
    if (sideIndex == 0) {
        first = 0;
        end = CentreFirstRow(version);
    } else if (sideIndex == 1) {
        first = CentreFirstRow(version);
        end = CentreEndRow(version);
    } else {
        first = CentreEndRow(version);
        end = rows;
        side = SymbolSide::kLower;
    }
    int32_t gaps[kMaxGaps];
    const int32_t gapCount = GapColumnsOf(version, side, gaps);
    double lastMids[kMaxGaps];
    for (int32_t g = 0; g < gapCount; ++g)
        lastMids[g] = patternMid;
    // The upper side from the pattern outward, so that a tick row takes the row before.
    for (int32_t k = 0; k < end - first; ++k) {
        const int32_t row = sideIndex == 0 ? end - 1 - k : first + k;
        double mids[kMaxGaps];
        if (sideIndex != 1) {
            const int32_t fromOuter = sideIndex == 0 ? row : rows - 1 - row;
            for (int32_t g = 0; g < gapCount; ++g) {
                const double dark = modules.At(gaps[g], row);
                const double light = modules.At(gaps[g] + 1, row);
                if (fromOuter % 12 != 0 && dark - light > 16) lastMids[g] = (dark + light) / 2;
                mids[g] = lastMids[g];
            }
        }
        uint8_t* out = matrix->modules + row * columns;
        for (int32_t column = 0; column < columns; ++column) {
            const double threshold = sideIndex != 1 && gapCount > 0
                                         ? RowThreshold(gaps, mids, gapCount, column)
                                         : patternMid;
            const double decided = modules.Decided(column, row) - offset;
            const uint8_t dark = decided > threshold ? 1 : 0;
            out[column] = dark;
            margins[row * columns + column] =
                static_cast<float>(std::fabs(decided - threshold) / contrast);
            const int32_t fixed = FixedModule(version, column, row);
            if (fixed != kDataModule) {
                ++*fixedCount;
                if (fixed == dark) ++*agree;
            }
        }
    }
}

}  // namespace

void SampleGridSymbol(GridState& work, const GreyPatch& patch, GridSymbol* symbol,
                      ModuleMatrix* matrix, int32_t look) {
    // Each look's push from the neighbours and threshold offset (a share of the pattern's
    // contrast).
    constexpr double kLooks[kGridLooks][2] = {
        {1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}, {1.0, 0.12}, {1.0, -0.12}};
    const Ink ink(patch);
    const VersionInfo& version = VersionTable[symbol->versionIndex];
    const int32_t columns = version.moduleColumns, rows = version.moduleRows;
    matrix->columns = columns;
    matrix->rows = rows;
    const ModuleInk modules =
        SampleModuleInk(work, ink, symbol->map, columns, rows, kLooks[look][0]);
    const PatternTones tones = PatternTonesOf(version, modules);
    const double offset = kLooks[look][1] * (tones.dark - tones.light);
    int32_t agree = 0, fixedCount = 0;
    for (int32_t sideIndex = 0; sideIndex < 3; ++sideIndex) {
        DecideSide(version, modules, sideIndex, tones, offset, matrix, work.moduleMargin, &agree,
                   &fixedCount);
    }
    symbol->fixedAgreement = fixedCount ? static_cast<double>(agree) / fixedCount : 0.0;
}
