#include "remote/providers/ToolProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "platform/ChildProcessGuard.h"

namespace korvale {

QString decodeUtf8OrEmpty(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {};
  return text;
}

RemoteResult<ToolResult> runTool(const ToolRun& run) {
  QProcess process;
  process.setProgram(run.program);
  process.setArguments(run.arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (auto it = run.extraEnvironment.cbegin(); it != run.extraEnvironment.cend(); ++it)
    environment.insert(it.key(), it.value());
  process.setProcessEnvironment(environment);
  // The tool ends with Korvale: a crash leaves no transfer running on.
  ChildProcessGuard::install(process);
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) return RemoteFileProviderError::commandFailed(process.errorString());
  if (!run.standardInput.isEmpty()) {
    process.write(run.standardInput);
    process.waitForBytesWritten(-1);
  }
  process.closeWriteChannel();

  QByteArray output;
  QByteArray errors;
  bool cancelled = false;
  auto takeOutput = [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty()) return;
    if (run.onStandardOutput)
      run.onStandardOutput(chunk);
    else
      output += chunk;
  };
  // Waiting drains both pipes, so a long listing never blocks the tool; the short slices let
  // standard error, ticks and cancellation be seen while it runs. Output that is read as it comes
  // is taken as soon as there is some.
  while (process.state() != QProcess::NotRunning) {
    if (run.onStandardOutput)
      process.waitForReadyRead(100);
    else
      process.waitForFinished(100);
    takeOutput();
    const QByteArray chunk = process.readAllStandardError();
    if (!chunk.isEmpty()) {
      errors += chunk;
      if (run.onStandardError) run.onStandardError(chunk);
    }
    if (run.onTick && process.state() == QProcess::Running) run.onTick(process.processId());
    if (!cancelled && run.cancel && run.cancel->load()) {
      cancelled = true;
      process.kill();
    }
  }
  takeOutput();
  const QByteArray rest = process.readAllStandardError();
  if (!rest.isEmpty()) {
    errors += rest;
    if (run.onStandardError) run.onStandardError(rest);
  }
  ToolResult result;
  result.standardOutput = decodeUtf8OrEmpty(output);
  result.standardError = decodeUtf8OrEmpty(errors);
  result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.cancelled = cancelled;
  return result;
}

}  // namespace korvale
