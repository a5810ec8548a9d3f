// The gio mounter's side of the conversation with gio, against a stand-in gio that plays the parts
// the real one plays in the traps the share tier cannot stage at will: gio asking for the password
// again, and a mount that completes after its attempt was given up.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/GioShareMounter.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

// A stand-in for gio, steered by files in its folder: "listing" is what `mount -l` prints, each
// line appended to "events" is a change that `mount -o` reports, and `mount URI` asks for the
// password as SMB does (domain first), succeeds for "right" and asks again otherwise. A location
// whose URI contains "stall" never answers; one that contains "certificate" asks about an
// untrusted certificate first, as gvfs's WebDAV backend does, and goes on only on "1". Every call's arguments go to
// "calls", every answer given at a prompt to "answers", every unmounted URI to "unmounted" (once it has left the
// listing, so a test that waits for it never sees the mount listed again).
const char* kStandIn = R"(#!/bin/bash
d=$(dirname "$0")
echo "$*" >>"$d/calls"
case "$1 $2" in
  "mount -l") cat "$d/listing" 2>/dev/null; exit 0 ;;
  "mount -o") exec tail -n +1 -f "$d/events" ;;
  "mount -u") grep -v -F -e "-> $3" "$d/listing" >"$d/left"; mv "$d/left" "$d/listing"; echo "$3" >>"$d/unmounted"; exit 0 ;;
esac
if [ "$1" = info ]; then echo "local path: /run/gvfs/${2//\//_}"; exit 0; fi
uri=${@: -1}
case "$uri" in *stall*) exec sleep 60 ;; esac
case "$uri" in *certificate*)
  printf 'Identity Verification Failed\n\n\tThe signing certificate authority is not known.\n\n'
  printf 'Certificate information:\n\tIdentity: 127.0.0.1\n\tFingerprint (SHA1): 22 B9 BD 56 49 E3\n\n'
  printf 'Are you really sure you would like to continue?\n[1] Yes\n[2] No\nChoice: '
  read -r choice; echo "choice:$choice" >>"$d/answers"
  if [ "$choice" != 1 ]; then echo "gio: $uri: Unacceptable TLS certificate" >&2; exit 2; fi ;;
esac
printf 'Domain [WORKGROUP]: '; read -r domain; echo "domain:$domain" >>"$d/answers"
while printf 'Password: ' && read -r password; do
  echo "password:$password" >>"$d/answers"
  if [ "$password" = right ]; then echo "Mount(0): share -> $uri/" >>"$d/listing"; exit 0; fi
done
exit 2
)";

class GioStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile script(dir_.filePath("gio"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kStandIn);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mounter_.setGioProgram(dir_.filePath("gio"));
    // The monitor reads this from its start, so no change is lost before it runs.
    test::writeFile(dir_.filePath("events"));
  }
  QStringList lines(const char* file) const {
    QFile f(dir_.filePath(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void report(const QString& listingLine) {
    QFile listing(dir_.filePath("listing"));
    ASSERT_TRUE(listing.open(QIODevice::Append));
    listing.write(listingLine.toUtf8() + '\n');
    listing.close();
    QFile events(dir_.filePath("events"));
    ASSERT_TRUE(events.open(QIODevice::Append));
    events.write("Mount added\n");
  }

  QTemporaryDir dir_;
  GioShareMounter mounter_;
};

}  // namespace

// The password goes down the pipe once; asked again, the mounter stops answering and says the
// login was refused (gio itself prints no reason for SMB). Never is it an argument.
TEST_F(GioStandIn, APasswordAskedForTwiceIsAWrongPassword) {
  QSignalSpy failed(&mounter_, &ShareMounter::mountFailed);
  QSignalSpy mounted(&mounter_, &ShareMounter::mounted);
  const QUrl location(QStringLiteral("smb://kvshare@127.0.0.1:4455/share"));
  const ShareMounter::Attempt wrong = mounter_.mount({location, QStringLiteral("wr0ng"), false, {}});
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_EQ(failed.first().at(0).value<quint64>(), wrong);
  EXPECT_EQ(failed.first().at(1).toString(), QStringLiteral("Authentication failed: wrong user name or password"));
  EXPECT_TRUE(failed.first().at(2).toBool());
  EXPECT_EQ(lines("answers"), (QStringList{QStringLiteral("domain:"), QStringLiteral("password:wr0ng")}));

  mounter_.mount({location, QStringLiteral("right"), false, {}});
  ASSERT_TRUE(test::waitUntil([&] { return !mounted.isEmpty(); }, 10000));
  const ShareMount mount = mounted.first().at(0).value<ShareMount>();
  EXPECT_EQ(mount.root, QUrl(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/")));
  EXPECT_EQ(mount.localFolder, QStringLiteral("/run/gvfs/smb:__kvshare@127.0.0.1:4455_share_"));
  for (const QString& call : lines("calls"))
    EXPECT_FALSE(call.contains(QLatin1String("r0ng")) || call.contains(QLatin1String("right")));
}

// A mount whose attempt was given up (the caller's time-out) and that completes afterwards is
// nobody's: it is unmounted again and never reported. Another share arriving meanwhile is.
TEST_F(GioStandIn, AMountThatArrivesAfterItsAttemptWasGivenUpIsUnmounted) {
  QSignalSpy mounted(&mounter_, &ShareMounter::mounted);
  const ShareMounter::Attempt attempt =
      mounter_.mount({QUrl(QStringLiteral("smb://127.0.0.1:4455/stall")), QString(), false, {}});
  ASSERT_TRUE(test::waitUntil([&] { return lines("calls").size() >= 3; }));  // list, monitor, mount
  mounter_.cancelMount(attempt);
  report(QStringLiteral("Mount(0): stall on 127.0.0.1 -> smb://127.0.0.1:4455/stall/"));
  ASSERT_TRUE(test::waitUntil([&] { return !lines("unmounted").isEmpty(); }, 10000))
      << lines("calls").join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines("unmounted"), QStringList{QStringLiteral("smb://127.0.0.1:4455/stall/")});
  report(QStringLiteral("Mount(1): other on 127.0.0.1 -> smb://127.0.0.1:4455/other/"));
  ASSERT_TRUE(test::waitUntil([&] { return !mounted.isEmpty(); }, 10000));
  EXPECT_EQ(mounted.first().at(0).value<ShareMount>().root, QUrl(QStringLiteral("smb://127.0.0.1:4455/other/")));
  EXPECT_EQ(mounted.size(), 1);
}

// gio's certificate question is answered yes only for the certificate the user trusted for the
// connection (its SHA-1 as gvfs prints it), no for any other certificate or when none was trusted.
TEST_F(GioStandIn, ACertificateQuestionIsAnsweredYesOnlyForTheTrustedCertificate) {
  QSignalSpy failed(&mounter_, &ShareMounter::mountFailed);
  QSignalSpy mounted(&mounter_, &ShareMounter::mounted);
  const QUrl location(QStringLiteral("https://kvdav@127.0.0.1:8453/certificate"));
  for (const QString& accepted : {QString(), QStringLiteral("22:B9:BD:56:49:E4"), QStringLiteral("22:B9:BD:56:49")}) {
    ShareMountRequest request{location, QStringLiteral("right"), false, {}};
    request.acceptedCertificateSHA1 = accepted;
    mounter_.mount(request);
  }
  ASSERT_TRUE(test::waitUntil([&] { return failed.size() == 3; }, 10000));
  for (const QList<QVariant>& failure : failed)
    EXPECT_EQ(failure.at(1).toString(), QStringLiteral("Unacceptable TLS certificate"));
  EXPECT_TRUE(mounted.isEmpty());

  ShareMountRequest trusted{location, QStringLiteral("right"), false, {}};
  trusted.acceptedCertificateSHA1 = QStringLiteral("22:b9:bd:56:49:e3");
  mounter_.mount(trusted);
  ASSERT_TRUE(test::waitUntil([&] { return !mounted.isEmpty(); }, 10000));
  EXPECT_EQ(lines("answers").filter(QStringLiteral("choice:")),
            (QStringList{QStringLiteral("choice:2"), QStringLiteral("choice:2"), QStringLiteral("choice:2"),
                         QStringLiteral("choice:1")}));
}
