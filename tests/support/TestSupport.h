// Helpers shared by every test executable.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <cstddef>
#include <functional>

namespace korvale::test {

// The private home of the running test: HOME and the XDG folders point inside it.
QString privateHome();
// The folder that holds it ("home") and the runtime folder ("run"); removed after the test.
QString privateHomeRoot();
// Names a parent test's home root to a child scenario, which then works in it.
inline constexpr const char* kParentHomeVariable = "KORVALE_TEST_PARENT_HOME";

// Processes events until the predicate holds or the timeout passes; answers the predicate's last value.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// Writes a file (creating its folders) and answers its absolute path.
QString writeFile(const QString& path, const QByteArray& contents = {});

// Runs a command to its end and answers its exit code; output goes to *output when given.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr, const QString& workingDir = {});

// How many of the pages of [block, block + size) are in memory.
size_t residentPages(const void* block, size_t size);

// The source tree, for fixtures.
QString sourceDir();

// Runs fn on a thread of its own whose file-system identity is nobody's, so that permission
// checks stop it even when the tests run as root (the file-system ids are per thread on Linux).
void runAsNobody(const std::function<void()>& fn);

}  // namespace korvale::test
