// The working state of one read. Each subsystem owns one group of fields; the groups are
// plain structures so that every field is reached directly as state.field.
#pragma once

#include "state/frame_state.h"
#include "state/image_state.h"
#include "state/locate_state.h"
#include "state/read_state.h"

struct ReaderState : FrameState, ImageState, LocateState, ReadState {};
