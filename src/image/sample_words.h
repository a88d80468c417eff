// The classes of a row's bytes, 64 bytes of the row a word of bits, computed with the vector
// instructions of the processor: the column pre-pass of the 8-bit format (and of the 4-bit one
// when its scanned columns are all even or all odd pixels) classifies every byte of the row a
// vector at a time and keeps the bits of the sampled ones; 8-bit rows are scanned the same way.
//
// The forms: SSE2 and AVX2 on x86 (compiled with target attributes, so that a build for plain
// x86-64 or 32-bit x86 holds them all, and chosen when the processor runs them), SIMD128 in
// WebAssembly builds with -msimd128. Other builds have none; the pre-pass then samples byte by
// byte (FindColumnCandidatesBySample, the reference every form must equal).
#pragma once

#include <cstdint>

#include "state/image_state.h"
#include "state/scan_state.h"

enum class SampleForm : uint8_t {
    kNone,     // no vector form: sampled one by one
    kSse2,     // 16 bytes a step; tables of one dark range only
    kAvx2,     // 32 bytes a step; any table
    kSimd128,  // WebAssembly, 16 bytes a step; any table
};

// True when this build has `form` and the processor runs it (kNone always).
bool SampleFormAvailable(SampleForm form);

// The fastest form available, chosen once a process.
SampleForm ChosenSampleForm();

// Sets up `classes` (state/image_state.h: a class table as these forms compute it) for `table`.
void PrepareByteClasses(const uint8_t* table, ByteClasses* classes);

// True when `form` classifies bytes of these classes (kNone never).
bool SampleFormTakes(SampleForm form, const ByteClasses& classes);

// For each word w of `words` (count of them; word w holds bytes row + words[w].byte onwards,
// words[w].bytes of them, 1 to 64: bit j of a word is byte j): the dark classes of its bytes
// under words[w].mask. Where they differ from previous[w], previous[w] takes them and w and the
// bits that changed are listed in changedWords and changedBits, in the order of the words.
// Returns the number listed. No byte past a word's bytes is read. `form` must take the classes.
int32_t ChangedSampleWords(SampleForm form, const uint8_t* row, const ScanState::PrepassWord* words,
                           int32_t count, const ByteClasses& classes, uint64_t* previous,
                           int32_t* changedWords, uint64_t* changedBits);

// The transition list (image/transitions.h) of `count` bytes of a row from `first`, each
// classified by `classes`, as ScanRow writes it for an 8-bit row: the classes of 64 bytes at a
// time, and the run starts from where they change. `form` must take the classes.
int32_t ScanByteRow(SampleForm form, const ByteClasses& classes, const uint8_t* first,
                    int32_t* list, int32_t capacity, int32_t count);
