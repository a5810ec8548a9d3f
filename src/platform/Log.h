// The few lines that reach the system log. Lines are written as plain text, never as a format
// string. Tests can capture them.
#pragma once

#include <QString>
#include <functional>

namespace korvale::Log {

void write(const QString& line);

// Tests: every written line also goes to the sink while it is set; pass {} to remove it.
void setSinkForTesting(std::function<void(const QString&)> sink);

}  // namespace korvale::Log
