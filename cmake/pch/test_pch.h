// After product_pch.h: the test framework, for test programs and
// test-support libraries.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
