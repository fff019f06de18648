// Precompiled for every test program: the common set and GoogleTest.
#pragma once

#include "common.hpp"

#include <gtest/gtest.h>
