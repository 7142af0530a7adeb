#pragma once
// Answers the name of a header of GoogleTest's, so that no other copy of it is
// ever read: what it declares comes with gtest.h.
#include "gtest/gtest.h"
