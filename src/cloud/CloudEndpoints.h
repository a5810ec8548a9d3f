// Where the cloud clients send their requests: the services' own HTTPS hosts. Tests point every one
// of them at a fake server with KORVALE_CLOUD_TEST_ENDPOINT ("http://127.0.0.1:PORT"); the variable is
// honoured only for a loopback address, so it can never carry a token to another machine.
#pragma once

#include <QString>

namespace korvale::CloudEndpoints {

QString googleAuthorize();  // "…/o/oauth2/v2/auth"
QString googleToken();      // "…/token"
QString googleApi();        // Drive v3 and the user-info endpoint
QString microsoftLogin();   // "…/common/oauth2/v2.0/…"
QString graph();            // Microsoft Graph
QString dropboxWeb();       // the authorisation page
QString dropboxApi();       // API and token endpoint
QString dropboxContent();   // downloads and uploads

// The loopback base of KORVALE_CLOUD_TEST_ENDPOINT, or an empty text when it is unset or refused.
QString testEndpoint();
// Whether the text is an http(s) address on 127.0.0.1 or ::1 (nothing that a resolver could map).
bool isLoopbackAddress(const QString& text);

}  // namespace korvale::CloudEndpoints
