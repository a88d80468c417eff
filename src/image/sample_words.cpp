/*
 * Classifies the bytes of a pixel row as dark or light, 64 at a time with SSE2, AVX2 or
 * WebAssembly SIMD, one bit a byte. PrepareByteClasses first reduces a 256-entry table to the
 * cheapest rule that reproduces it, falling back to a bit lookup; the vector code then works from
 * that ByteClasses alone. On top of the classification sit two loops: ChangedSampleWords reports
 * which sampled words differ from the row before, and ScanByteRow lists where runs start. Both
 * pick the instruction set by SampleForm and the rule by template, so neither choice is made again
 * inside the pixel loop. The form passed in has to be one that SampleFormAvailable and
 * SampleFormTakes both accept.
 */
#include "image/sample_words.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "image/transition_list.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 targets. Elsewhere the name stays undefined, which #if reads as 0, so the
// whole x86 block and its switch cases drop out.
#define CODEONE_SAMPLE_X86 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define CODEONE_SAMPLE_SIMD128 1
#endif

namespace {

// Whether the dark values among v & mask form one range round the circle of byte values, some
// dark and some light; sets low and range when they do and the rule gives the table.
bool FindRange(const uint8_t* table, uint8_t mask, ByteClasses* classes) {
    // The rule sees v & mask and nothing else, so a table whose answer also depends on the other
    // bits cannot use it. With mask 0xFF this holds trivially; with 0x0F all 16 high nibbles must
    // agree.
    for (int32_t v = 0; v < 256; ++v)
        if (table[v] != table[v & mask]) return false;
    const int32_t values = mask == 0xFF ? 256 : 16;
    // One walk round the circle counts the dark values and the light-to-dark steps. The neighbours
    // are taken modulo values, so a range running through 0 counts as one: dark 250..255 and 0..5
    // gives starts 1, start 250, end 5.
    int32_t starts = 0, start = 0, end = 0, dark = 0;
    for (int32_t m = 0; m < values; ++m) {
        const bool here = table[m] != 0;
        dark += here ? 1 : 0;
        if (here && table[(m + values - 1) % values] == 0) {
            ++starts;
            start = m;
        }
        if (here && table[(m + 1) % values] == 0) end = m;
    }
    // A wholly dark table has no light neighbour and so no start; it has to be handled before the
    // test of starts, which would reject it.
    if (dark == values) {
        start = 0;  // every value dark: the whole circle
        end = values - 1;
    } else if (starts != 1) {
        return false;  // none dark, or more than one range
    }
    // From here the rule reads: v is dark when (v & mask) - low, taken mod 256, is at most range.
    classes->mask = mask;
    classes->low = static_cast<uint8_t>(start);
    // For start 250 and end 5 this is 11: value 2 has offset 8 and is dark, value 20 has offset 26
    // and is light. In the nibble case start 14 and end 1 give 243: nibbles 14, 15, 0 and 1 have
    // offsets 0, 1, 242 and 243, while 2..13 have 244..255.
    classes->range = static_cast<uint8_t>(end - start);  // mod 256: a range round 0 too
    // Checks the finished rule against all 256 entries with the same mod 256 arithmetic the vector
    // code uses, so a true result means the rule and the table agree everywhere.
    for (int32_t v = 0; v < 256; ++v) {
        const uint8_t offset = static_cast<uint8_t>((v & mask) - classes->low);
        if ((offset <= classes->range) != (table[v] != 0)) return false;
    }
    return true;
}

// Lists word w's bits when they differ from the row before's.
inline void NoteWord(int32_t w, uint64_t bits, uint64_t* previous, int32_t* changedWords,
                     uint64_t* changedBits, int32_t* n) {
    // A set bit marks a byte whose class flipped, not a dark byte; the new classes are in
    // previous[w] after the call. Because previous is overwritten here, each row must be handed in
    // once and in order.
    const uint64_t change = bits ^ previous[w];
    if (change == 0) return;
    previous[w] = bits;
    changedWords[*n] = w;
    changedBits[*n] = change;
    ++*n;
}

// The words of a row, each classified by dark64(first byte) into 64 bits: only the last word
// may hold fewer than 64 bytes of the row, and it is classified from a copy. Defined once for
// each target: a compiler inlines the classification only into a function of its own target.
#define CODEONE_CHANGED_WORDS(NAME, TARGET)                                                      \
    template <class Dark64>                                                                      \
    TARGET int32_t NAME(const uint8_t* row, const ScanState::PrepassWord* words, int32_t count,  \
                        uint64_t* previous, int32_t* changedWords, uint64_t* changedBits,        \
                        const Dark64& dark64) {                                                  \
        int32_t n = 0;                                                                           \
        const int32_t whole = count > 0 && words[count - 1].bytes < 64 ? count - 1 : count;      \
        int32_t w = 0;                                                                           \
        /* Two words a step, tested together: most rows change neither. */                       \
        for (; w + 1 < whole; w += 2) {                                                          \
            const uint64_t first = dark64(row + words[w].byte) & words[w].mask;                  \
            const uint64_t second = dark64(row + words[w + 1].byte) & words[w + 1].mask;         \
            if (((first ^ previous[w]) | (second ^ previous[w + 1])) == 0) continue;             \
            NoteWord(w, first, previous, changedWords, changedBits, &n);                         \
            NoteWord(w + 1, second, previous, changedWords, changedBits, &n);                    \
        }                                                                                        \
        if (w < whole) {                                                                         \
            const uint64_t bits = dark64(row + words[w].byte) & words[w].mask;                   \
            NoteWord(w, bits, previous, changedWords, changedBits, &n);                          \
        }                                                                                        \
        if (whole < count) {                                                                     \
            uint8_t tail[64] = {};                                                               \
            std::memcpy(tail, row + words[whole].byte, static_cast<size_t>(words[whole].bytes)); \
            const uint64_t bits = dark64(tail) & words[whole].mask;                              \
            NoteWord(whole, bits, previous, changedWords, changedBits, &n);                      \
        }                                                                                        \
        return n;                                                                                \
    }

// The run starts of a row of bytes, 64 bytes at a time as dark64(first byte) classifies them
// (the last, short block from a copy), as transitions::ScanPixels appends them.
#define CODEONE_SCAN_ROW(NAME, TARGET)                                                          \
    template <class Dark64>                                                                     \
    TARGET int32_t NAME(const uint8_t* first, int32_t* list, int32_t capacity, int32_t count,   \
                        const Dark64& dark64) {                                                 \
        if (capacity < 5) return 0;                                                             \
        list[0] = 0;                                                                            \
        int32_t* out = list + 1;                                                                \
        int32_t* const limit = list + capacity - 4;                                             \
        uint64_t carry = 0; /* the class before the block's first byte: light before the row */ \
        for (int32_t i = 0; i < count; i += 64) {                                               \
            uint64_t dark;                                                                      \
            uint64_t valid = ~uint64_t{0};                                                      \
            if (count - i >= 64) {                                                              \
                dark = dark64(first + i);                                                       \
            } else {                                                                            \
                uint8_t tail[64] = {};                                                          \
                std::memcpy(tail, first + i, static_cast<size_t>(count - i));                   \
                valid = (uint64_t{1} << (count - i)) - 1;                                       \
                dark = dark64(tail) & valid;                                                    \
            }                                                                                   \
            uint64_t starts = (dark ^ (dark << 1 | carry)) & valid;                             \
            carry = dark >> 63;                                                                 \
            while (starts != 0) {                                                               \
                if (out == limit) return transitions::CloseList(list, out, count);              \
                *out++ = i + std::countr_zero(starts);                                          \
                starts &= starts - 1;                                                           \
            }                                                                                   \
        }                                                                                       \
        return transitions::CloseList(list, out, count);                                        \
    }

#if CODEONE_SAMPLE_X86

// The attribute enables the instruction set for a single function, so the rest of the file can be
// built for a lesser processor. Such a function may run only where SampleFormAvailable has
// confirmed the set.
#define CODEONE_TARGET_SSE2 __attribute__((target("sse2")))
#define CODEONE_TARGET_AVX2 __attribute__((target("avx2")))
// In the changed-word loop, the mask clears bytes that are not sampled before the comparison, so
// they never count as changes. In the row scan, dark ^ (dark << 1 | carry) marks each byte whose
// class differs from the one before: dark bits 0110 with carry 0 give 1010, runs starting at bytes
// 1 and 3. Carry takes bit 63 into the next block, so a run crossing the border is not started
// twice. The short last block is masked with valid, so the zero padding adds no start at the row's
// end.
CODEONE_CHANGED_WORDS(ChangedWordsOfSse2, CODEONE_TARGET_SSE2)
CODEONE_CHANGED_WORDS(ChangedWordsOfAvx2, CODEONE_TARGET_AVX2)
CODEONE_SCAN_ROW(ScanRowOfSse2, CODEONE_TARGET_SSE2)
CODEONE_SCAN_ROW(ScanRowOfAvx2, CODEONE_TARGET_AVX2)

// Bytes dark by the rule, 0xFF a dark byte.
template <ByteRule Rule>
CODEONE_TARGET_SSE2 inline __m128i DarkSse2(__m128i v, __m128i mask, __m128i low, __m128i range) {
    // SSE2 compares bytes for order only as signed values, so the unsigned v <= range is written
    // as min(v, range) == v. With range 127, v = 100 gives 100 and is dark; v = 200 gives 127 and
    // is light.
    if constexpr (Rule == ByteRule::kAtMost) {
        return _mm_cmpeq_epi8(_mm_min_epu8(v, range), v);
    } else if constexpr (Rule == ByteRule::kAtLeast) {
        // The mirror case, v >= low: the maximum leaves v unchanged exactly when v is not below
        // low.
        return _mm_cmpeq_epi8(_mm_max_epu8(v, low), v);
    } else {
        // The byte subtraction wraps mod 256, as in FindRange, so one unsigned comparison tests
        // both ends of the range, including one that passes through 0.
        const __m128i offset = _mm_sub_epi8(_mm_and_si128(v, mask), low);
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, range), offset);
    }
}

// The classes as a function object: the compilers inline it only inside a function of the same
// target, so each form's loop is instantiated inside a function of its own target.
template <ByteRule Rule>
struct Sse2Dark64 {
    // Each vector repeats one ByteClasses value in all 16 bytes. kAtMost reads range alone,
    // kAtLeast reads low alone, and kRange needs all three.
    __m128i mask, low, range;
    CODEONE_TARGET_SSE2 uint64_t Dark16(const uint8_t* p) const {
        // The load is unaligned because rows and sample words may begin at any address.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Movemask takes the top bit of each byte, so bit k of the result is the class of p[k].
        return static_cast<uint32_t>(_mm_movemask_epi8(DarkSse2<Rule>(v, mask, low, range)));
    }
    CODEONE_TARGET_SSE2 uint64_t operator()(const uint8_t* p) const {
        // Reads 64 bytes from p whatever the row's length, which is why the loops hand over a
        // short last block as a padded copy. The four groups are joined in memory order: bit k
        // belongs to p[k].
        return Dark16(p) | Dark16(p + 16) << 16 | Dark16(p + 32) << 32 | Dark16(p + 48) << 48;
    }
};

// Writes at most one entry a word, so changedWords and changedBits need room for count entries.
// The return value is the number written, in ascending word order.
template <ByteRule Rule>
CODEONE_TARGET_SSE2 int32_t ChangedWordsSse2(const uint8_t* row,
                                             const ScanState::PrepassWord* words, int32_t count,
                                             const ByteClasses& classes, uint64_t* previous,
                                             int32_t* changedWords, uint64_t* changedBits) {
    // The constants are spread over the vectors once a row, outside the loop over the words.
    const Sse2Dark64<Rule> dark{_mm_set1_epi8(static_cast<char>(classes.mask)),
                                _mm_set1_epi8(static_cast<char>(classes.low)),
                                _mm_set1_epi8(static_cast<char>(classes.range))};
    return ChangedWordsOfSse2(row, words, count, previous, changedWords, changedBits, dark);
}

template <ByteRule Rule>
CODEONE_TARGET_SSE2 int32_t ScanRowSse2(const ByteClasses& classes, const uint8_t* first,
                                        int32_t* list, int32_t capacity, int32_t count) {
    const Sse2Dark64<Rule> dark{_mm_set1_epi8(static_cast<char>(classes.mask)),
                                _mm_set1_epi8(static_cast<char>(classes.low)),
                                _mm_set1_epi8(static_cast<char>(classes.range))};
    return ScanRowOfSse2(first, list, capacity, count, dark);
}

template <ByteRule Rule>
struct Avx2Dark64 {
    __m256i mask, low, range;
    // The byte shuffle of AVX2 works within each 128-bit lane and cannot reach across, so both
    // lanes need their own copy of the tables.
    __m256i lowBits, highBits, bit;  // darkBits[0..15] and [16..31] in both lanes, 1 << k
    CODEONE_TARGET_AVX2 uint32_t Dark32(const uint8_t* p) const {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i dark;
        if constexpr (Rule == ByteRule::kAtMost) {
            dark = _mm256_cmpeq_epi8(_mm256_min_epu8(v, range), v);
        } else if constexpr (Rule == ByteRule::kAtLeast) {
            dark = _mm256_cmpeq_epi8(_mm256_max_epu8(v, low), v);
        } else if constexpr (Rule == ByteRule::kRange) {
            const __m256i offset = _mm256_sub_epi8(_mm256_and_si256(v, mask), low);
            dark = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, range), offset);
        } else {
            // Byte v >> 3 of the bits (the low or high 16 by bit 4 of the index), its bit v & 7.
            const __m256i index = _mm256_and_si256(_mm256_srli_epi16(v, 3), _mm256_set1_epi8(0x1F));
            // The shuffle uses the low four bits of each index, so both halves are looked up and
            // the blend chooses by the top bit of each selector byte. Shifting index left by 3
            // moves its bit 4 there; index is at most 31, so nothing spills into the next byte.
            // For v = 200 the index is 25: bit 4 is set, and entry 9 of the high half is
            // darkBits[25].
            const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(lowBits, index),
                                                    _mm256_shuffle_epi8(highBits, index),
                                                    _mm256_slli_epi16(index, 3));
            // Turns v & 7 into the single bit 1 << (v & 7) through a table, since there is no
            // shift by a separate amount for each byte. For v = 200 that is bit 0.
            const __m256i b = _mm256_shuffle_epi8(bit, _mm256_and_si256(v, _mm256_set1_epi8(7)));
            // b has one bit set, so the comparison yields 0xFF when that bit is set in byte and 0
            // otherwise.
            dark = _mm256_cmpeq_epi8(_mm256_and_si256(byte, b), b);
        }
        // Movemask returns a signed int in which byte 31 sets the sign bit. Without the cast to
        // unsigned, widening to 64 bits would spread that bit over the upper half.
        return static_cast<uint32_t>(_mm256_movemask_epi8(dark));
    }
    CODEONE_TARGET_AVX2 uint64_t operator()(const uint8_t* p) const {
        return uint64_t{Dark32(p)} | uint64_t{Dark32(p + 32)} << 32;
    }
};

template <ByteRule Rule>
CODEONE_TARGET_AVX2 int32_t ChangedWordsAvx2(const uint8_t* row,
                                             const ScanState::PrepassWord* words, int32_t count,
                                             const ByteClasses& classes, uint64_t* previous,
                                             int32_t* changedWords, uint64_t* changedBits) {
    // Loaded for every rule, though only the lookup reads them; PrepareByteClasses fills darkBits
    // in each case.
    const __m128i lowBits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes.darkBits));
    const __m128i highBits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes.darkBits + 16));
    const Avx2Dark64<Rule> dark{_mm256_set1_epi8(static_cast<char>(classes.mask)),
                                _mm256_set1_epi8(static_cast<char>(classes.low)),
                                _mm256_set1_epi8(static_cast<char>(classes.range)),
                                _mm256_broadcastsi128_si256(lowBits),
                                _mm256_broadcastsi128_si256(highBits),
                                _mm256_set1_epi64x(0x8040201008040201ll)};
    return ChangedWordsOfAvx2(row, words, count, previous, changedWords, changedBits, dark);
}

template <ByteRule Rule>
CODEONE_TARGET_AVX2 int32_t ScanRowAvx2(const ByteClasses& classes, const uint8_t* first,
                                        int32_t* list, int32_t capacity, int32_t count) {
    // The 32 bytes of darkBits hold one bit for each of the 256 values and are split into two
    // halves because a shuffle table has 16 entries.
    const __m128i lowBits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes.darkBits));
    const __m128i highBits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes.darkBits + 16));
    const Avx2Dark64<Rule> dark{_mm256_set1_epi8(static_cast<char>(classes.mask)),
                                _mm256_set1_epi8(static_cast<char>(classes.low)),
                                _mm256_set1_epi8(static_cast<char>(classes.range)),
                                _mm256_broadcastsi128_si256(lowBits),
                                _mm256_broadcastsi128_si256(highBits),
                                _mm256_set1_epi64x(0x8040201008040201ll)};
    return ScanRowOfAvx2(first, list, capacity, count, dark);
}

#endif  // CODEONE_SAMPLE_X86

#if CODEONE_SAMPLE_SIMD128

// The target argument is empty because this block exists only when the whole build has SIMD128
// enabled; there is no check at run time.
CODEONE_CHANGED_WORDS(ChangedWordsOfSimd128, )
CODEONE_SCAN_ROW(ScanRowOfSimd128, )

template <ByteRule Rule>
struct Simd128Dark64 {
    v128_t mask, low, range;
    v128_t lowBits, highBits, bit;
    uint32_t Dark16(const uint8_t* p) const {
        const v128_t v = wasm_v128_load(p);
        v128_t dark;
        if constexpr (Rule == ByteRule::kAtMost) {
            // The same min and max identities as in the x86 forms, on unsigned bytes.
            dark = wasm_i8x16_eq(wasm_u8x16_min(v, range), v);
        } else if constexpr (Rule == ByteRule::kAtLeast) {
            dark = wasm_i8x16_eq(wasm_u8x16_max(v, low), v);
        } else if constexpr (Rule == ByteRule::kRange) {
            const v128_t offset = wasm_i8x16_sub(wasm_v128_and(v, mask), low);
            dark = wasm_i8x16_eq(wasm_u8x16_min(offset, range), offset);
        } else {
            // Indices of 16 and more give 0: the low 16 bytes of bits answer v >> 3 below 16,
            // the high ones (at v >> 3 less 16) the others.
            const v128_t index = wasm_u8x16_shr(v, 3);
            // Exactly one of the two swizzles can contribute. For v = 40 the index is 5, and 5 -
            // 16 wraps to 245, which gives 0 in the high half; for v = 200 the index is 25, so the
            // low half gives 0 and the high half answers at 9.
            const v128_t byte = wasm_v128_or(
                wasm_i8x16_swizzle(lowBits, index),
                wasm_i8x16_swizzle(highBits, wasm_i8x16_sub(index, wasm_i8x16_splat(16))));
            const v128_t b = wasm_i8x16_swizzle(bit, wasm_v128_and(v, wasm_i8x16_splat(7)));
            dark = wasm_i8x16_eq(wasm_v128_and(byte, b), b);
        }
        return wasm_i8x16_bitmask(dark);
    }
    uint64_t operator()(const uint8_t* p) const {
        // Each group is widened before its shift, as shifting a 32-bit value by 32 or more is
        // undefined.
        return uint64_t{Dark16(p)} | uint64_t{Dark16(p + 16)} << 16 |
               uint64_t{Dark16(p + 32)} << 32 | uint64_t{Dark16(p + 48)} << 48;
    }
};

template <ByteRule Rule>
int32_t ChangedWordsSimd128(const uint8_t* row, const ScanState::PrepassWord* words, int32_t count,
                            const ByteClasses& classes, uint64_t* previous, int32_t* changedWords,
                            uint64_t* changedBits) {
    // The vectors are built in the order of the struct's members: mask, low, range, the two halves
    // of darkBits, then the table of single bits.
    const Simd128Dark64<Rule> dark{wasm_i8x16_splat(static_cast<int8_t>(classes.mask)),
                                   wasm_i8x16_splat(static_cast<int8_t>(classes.low)),
                                   wasm_i8x16_splat(static_cast<int8_t>(classes.range)),
                                   wasm_v128_load(classes.darkBits),
                                   wasm_v128_load(classes.darkBits + 16),
                                   wasm_i64x2_splat(0x8040201008040201ll)};
    return ChangedWordsOfSimd128(row, words, count, previous, changedWords, changedBits, dark);
}

template <ByteRule Rule>
int32_t ScanRowSimd128(const ByteClasses& classes, const uint8_t* first, int32_t* list,
                       int32_t capacity, int32_t count) {
    const Simd128Dark64<Rule> dark{wasm_i8x16_splat(static_cast<int8_t>(classes.mask)),
                                   wasm_i8x16_splat(static_cast<int8_t>(classes.low)),
                                   wasm_i8x16_splat(static_cast<int8_t>(classes.range)),
                                   wasm_v128_load(classes.darkBits),
                                   wasm_v128_load(classes.darkBits + 16),
                                   wasm_i64x2_splat(0x8040201008040201ll)};
    return ScanRowOfSimd128(first, list, capacity, count, dark);
}

#endif  // CODEONE_SAMPLE_SIMD128

// Calls f with the rule of `classes` as a compile-time constant.
template <class F>
int32_t WithRule(const ByteClasses& classes, F&& f) {
    // One branch a call replaces a test for each block. The callable is instantiated for all four
    // rules, whichever one is chosen, so it must compile and return an int32_t for each of them.
    switch (classes.rule) {
        case ByteRule::kAtMost:
            return f(std::integral_constant<ByteRule, ByteRule::kAtMost>{});
        case ByteRule::kAtLeast:
            return f(std::integral_constant<ByteRule, ByteRule::kAtLeast>{});
        case ByteRule::kRange:
            return f(std::integral_constant<ByteRule, ByteRule::kRange>{});
        default:
            return f(std::integral_constant<ByteRule, ByteRule::kLookup>{});
    }
}

}  // namespace

// Answers for both the build and the processor: a form whose case is not compiled in falls to the
// default and gives false.
bool SampleFormAvailable(SampleForm form) {
    switch (form) {
        case SampleForm::kNone:
            return true;
#if CODEONE_SAMPLE_X86
        case SampleForm::kSse2:
#if defined(__SSE2__)
            return true;
#else
            // Initialising the processor data explicitly lets the query work even when it runs
            // before static constructors have finished.
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse2");
#endif
        case SampleForm::kAvx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#endif
#if CODEONE_SAMPLE_SIMD128
        case SampleForm::kSimd128:
            return true;
#endif
        default:
            return false;
    }
}

SampleForm ChosenSampleForm() {
    // The search runs once, on the first call, and the language makes that initialisation
    // thread-safe; later calls return the stored form.
    static const SampleForm chosen = [] {
        // The order is the preference: a processor with both AVX2 and SSE2 gets AVX2, which
        // classifies 32 bytes a step instead of 16 and also takes lookup tables.
        for (SampleForm form : {SampleForm::kAvx2, SampleForm::kSimd128, SampleForm::kSse2})
            if (SampleFormAvailable(form)) return form;
        return SampleForm::kNone;
    }();
    return chosen;
}

// The table has 256 entries, nonzero meaning dark. The result is a snapshot, so it must be
// prepared again whenever the table changes.
void PrepareByteClasses(const uint8_t* table, ByteClasses* classes) {
    *classes = ByteClasses{};
    // The full byte is tried first because its rules can save the mask and the subtraction.
    if (FindRange(table, 0xFF, classes)) {
        // Dark 0..127 gives low 0 and range 127, so kAtMost; dark 100..255 gives 100 + 155 = 255,
        // so kAtLeast; dark 50..60 stays kRange. A range through 0 has a sum of 256 or more and
        // cannot be mistaken for kAtLeast.
        classes->rule = classes->low == 0                      ? ByteRule::kAtMost
                        : classes->low + classes->range == 255 ? ByteRule::kAtLeast
                                                               : ByteRule::kRange;
    } else if (FindRange(table, 0x0F, classes)) {
        // Stays kRange even when low is 0, because the shorter rules skip the mask. Dark low
        // nibbles 0..3 give low 0 and range 3: byte 0x12 is dark only after masking to 2.
        classes->rule = ByteRule::kRange;
    } else {
        // Tables with several dark ranges end here, and so does a table with no dark value, whose
        // darkBits are then all clear. The lookup reads darkBits alone, so the other fields merely
        // get fixed values.
        classes->rule = ByteRule::kLookup;
        classes->mask = 0xFF;
        classes->low = 0;
        classes->range = 0;
    }
    // Value v becomes bit v & 7 of byte v >> 3, the layout the lookups index: v = 200 sets bit 0
    // of darkBits[25].
    for (int32_t v = 0; v < 256; ++v)
        if (table[v])
            classes->darkBits[v >> 3] =
                static_cast<uint8_t>(classes->darkBits[v >> 3] | 1u << (v & 7));
}

// Tells whether the form has code for the rule, not whether the processor can run it;
// SampleFormAvailable answers that.
bool SampleFormTakes(SampleForm form, const ByteClasses& classes) {
    switch (form) {
        case SampleForm::kSse2:
            // The lookup depends on a byte shuffle, which SSE2 does not have.
            return classes.rule != ByteRule::kLookup;
        case SampleForm::kAvx2:
        case SampleForm::kSimd128:
            return true;
        default:
            return false;
    }
}

// previous carries the masked classes from one call to the next and needs one word for each of the
// count entries; its contents before the first row decide what that row reports. A return of 0
// means either no change or a form that did no work, so the form has to be checked beforehand.
int32_t ChangedSampleWords(SampleForm form, const uint8_t* row, const ScanState::PrepassWord* words,
                           int32_t count, const ByteClasses& classes, uint64_t* previous,
                           int32_t* changedWords, uint64_t* changedBits) {
    switch (form) {
#if CODEONE_SAMPLE_X86
        case SampleForm::kSse2:
            return WithRule(classes, [&](auto rule) {
                // Keeps the SSE2 code from being instantiated for kLookup, where DarkSse2 would
                // fall into its range branch and, with low 0 and range 0, call only byte 0 dark.
                if constexpr (decltype(rule)::value == ByteRule::kLookup) {
                    return 0;  // not taken
                } else {
                    return ChangedWordsSse2<decltype(rule)::value>(
                        row, words, count, classes, previous, changedWords, changedBits);
                }
            });
        case SampleForm::kAvx2:
            return WithRule(classes, [&](auto rule) {
                return ChangedWordsAvx2<decltype(rule)::value>(row, words, count, classes, previous,
                                                               changedWords, changedBits);
            });
#endif
#if CODEONE_SAMPLE_SIMD128
        case SampleForm::kSimd128:
            return WithRule(classes, [&](auto rule) {
                return ChangedWordsSimd128<decltype(rule)::value>(
                    row, words, count, classes, previous, changedWords, changedBits);
            });
#endif
        default:
            return 0;
    }
}

// Writes 0 first and then the position of each class change, the colour before the row being
// light; a row that begins dark therefore has 0 twice. The last four places of capacity are kept
// for CloseList, and a capacity below 5 returns 0 with nothing written. When the places run out,
// the list is closed early and later changes are left out.
int32_t ScanByteRow(SampleForm form, const ByteClasses& classes, const uint8_t* first,
                    int32_t* list, int32_t capacity, int32_t count) {
    switch (form) {
#if CODEONE_SAMPLE_X86
        case SampleForm::kSse2:
            return WithRule(classes, [&](auto rule) {
                // As in ChangedSampleWords, the lookup rule must not reach the SSE2 range code.
                if constexpr (decltype(rule)::value == ByteRule::kLookup) {
                    return 0;  // not taken
                } else {
                    return ScanRowSse2<decltype(rule)::value>(classes, first, list, capacity,
                                                              count);
                }
            });
        case SampleForm::kAvx2:
            return WithRule(classes, [&](auto rule) {
                return ScanRowAvx2<decltype(rule)::value>(classes, first, list, capacity, count);
            });
#endif
#if CODEONE_SAMPLE_SIMD128
        case SampleForm::kSimd128:
            return WithRule(classes, [&](auto rule) {
                return ScanRowSimd128<decltype(rule)::value>(classes, first, list, capacity, count);
            });
#endif
        // Covers kNone and the forms of other platforms; the list is left untouched.
        default:
            return 0;
    }
}
