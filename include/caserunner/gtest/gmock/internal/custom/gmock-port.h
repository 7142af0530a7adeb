#pragma once
// Answers the name of a header of gMock's, so that no other copy of it is
// ever read: what it declares comes with gmock.h.
#include "gmock/gmock.h"
