// For tables whose rows are slow enough to be tests of their own, which then run in parallel.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Defines a test that runs once for each of the rows, which have a `name`. GetParam() is the row.
#define TEST_EACH(suite, behaviour, rows)                                                  \
    using suite = testing::TestWithParam<std::decay_t<decltype(*std::begin(rows))>>;       \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::ValuesIn(rows),                             \
                             [](const auto& row) { return std::string(row.param.name); }); \
    TEST_P(suite, behaviour)
