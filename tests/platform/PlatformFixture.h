#pragma once
// An application whose exception display is captured instead of shown.

#include <gtest/gtest.h>

#include <QStringList>

#include "Application.h"

class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() {
    App.SetExceptionDisplay([this](const QString& message) { Shown.append(message); });
  }
  TApplication App;
  QStringList Shown;
};
