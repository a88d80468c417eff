// The one place where the library's outcomes become the numbers its callers see: the status a
// read function returns and the code of a traced candidate.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/outcome.h"

// The CODEONE_STATUS_* of a read that came to `outcome`. The reasons a candidate was dropped
// are not outcomes of a read; they map to CODEONE_STATUS_NOT_FOUND.
int32_t StatusOf(Outcome outcome);

// The CODEONE_CANDIDATE_* of a candidate that reached `outcome` (0 for one that was not
// tested past its run test).
int32_t CandidateCodeOf(Outcome outcome);
