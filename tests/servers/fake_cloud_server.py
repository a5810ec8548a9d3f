#!/usr/bin/python3
"""A fake of the cloud drive APIs for Korvale's tests: Google Drive v3, Microsoft Graph and Dropbox v2,
with their token and authorisation endpoints. It listens on 127.0.0.1 only, on a port chosen at start
(printed as "PORT <n>" on the first line of stdout), and answers from scripted rules that a test
posts to /_control/script. Every other request is recorded; GET /_control/log returns the record.
With "--tls CERT KEY" it speaks https, with that certificate.

A rule: {"method", "path", "query_contains"?, "body_contains"?, "header_contains"?, "times"?, "status",
         "headers"?, "body"? | "json"? | "no_body"? | "drop_mid_body"? | "generate"? | "body_size"?,
         "ranges"?, "no_length"?, "drop_after"?, "drop_request_after"?, "read_rate"?, "write_rate"?,
         "answer_after"?, "interim_split_after"?, "chunked"?, "endless_chunk_line"?}
The authorisation pages (Google's /o/oauth2/v2/auth, Microsoft's /common/oauth2/v2.0/authorize,
Dropbox's /oauth2/authorize) that no rule answers act as a user who signs in: they send the
browser back to the request's redirect_uri with a code and the state, or with what POST
/_control/authorize set ({"code": …} or {"error": …, "error_description": …}); a redirect_uri that
is no loopback address is refused (400), as Google refuses it for a desktop client. Dropbox, as its
OAuth guide says, sends the browser only to a redirect address registered for the app, compared
exactly (port and path included): POST /_control/redirects {"dropbox": [address, …]} registers them
until the next reset; any other redirect_uri gets Dropbox's error page (400).
The text "{base}" in headers and bodies becomes this server's address. A request that no rule
matches gets 404 with a JSON error object.

Tokens, as the services keep them: the stateful drives answer only a request signed with a live
access token ("Authorization: Bearer …"), else 401 in the service's own words. Tokens are live once
POST /_control/tokens {"access": [...], "refresh": [...]} names them (a test's signed-in account) or
the token endpoints hand them out: when no rule answers a token endpoint, a code grant is checked
(the code this server's authorisation page gave, the same redirect_uri and client_id, the PKCE
verifier of the page's challenge) and a refresh grant needs a live refresh token, sent with the
client_id of the code grant that gave it (else 400 "unauthorized_client"); both answer a new
access token that lives "lifetime" seconds (refreshes only in stateful mode) (POST /_control/tokens {"lifetime": n}, 3600 at start and
after a reset), else 400 "invalid_grant". POST /_control/expire {"access": [...], "refresh": [...]}
expires access tokens and revokes refresh tokens now; so do Google's revocation endpoint (/revoke,
form "token") and Dropbox's /2/auth/token/revoke (the token the call is signed with, its refresh
token and that one's access tokens). A reset forgets the expiries, not the tokens. Google's code
grant answers a refresh token only for a client's first consent (since the last reset or
revocation) or when the authorisation page was asked with "prompt=consent", as Google does.

Dropbox's files, as its v2 API documents them (POST /_control/dropbox {"items": {"id:…": "/Path", …}},
folders' paths ending in "/"; GET /_control/dropbox answers the ids and paths now): get_metadata,
move_v2 and copy_v2 that no rule answers act on these items. A path argument is found without
regard to letter case, an "id:" by its id; a move whose target differs from the item's own path
only in letter case is refused (to/conflict), as is any move or copy onto a taken path (a copy with
autorename takes "name (1)"); a moved folder takes its contents along.

Large transfers: a request body is read in pieces into a digest, never held whole (the log keeps
its size and SHA-256, and its text only when it is small); "body_size" answers that many bytes of a
fixed pattern (byte i is i % 251), written in pieces. With "ranges" a "Range: bytes=N-" is honoured
(206 and Content-Range); "no_length" sends the body without Content-Length (the connection closes
after it); "drop_after" closes the connection after that many body bytes; "drop_request_after"
closes it after reading that many bytes of the request body; "read_rate" and "write_rate" (bytes
per second) slow the reading of the request body and the writing of the answer, so that a test can
act in the middle of a transfer. "answer_after" answers once that many bytes of the request body
have arrived, as a server refusing an upload does (with "Connection: close"), then reads what the
client still sends (at "read_rate") until it stops, and logs the bytes that arrived.
"interim_split_after" sends an interim "100 Continue" once that many bytes of the request body have
arrived, in two writes: its status line, then, once the client has sent nothing for half a second,
the empty line that ends it; then it reads the rest of the body and answers with the rule. "chunked" sends
the answer in small chunks (Transfer-Encoding: chunked, a chunk extension and a trailer included)
and keeps the connection open; "endless_chunk_line" sends a chunked answer whose first chunk-size
line never ends (up to 64 MiB of digits), then logs how many bytes went out as "answer_sent". A rule with "pace_only" only paces (read_rate, write_rate, and
"answer_delay" seconds before the answer is sent): the stateful drives answer the request, so that a
test can slow a real upload or download, or kill its client after the drive kept the upload but
before the answer arrived.

Stateful mode (POST /_control/state {"enabled": true}, which also empties the drives): each service
(gdrive, onedrive, dropbox) keeps a tree of folders and files, and a request that no rule matches is
answered from it: listing, folder creation, deletion, simple uploads (Drive multipart create and
media/multipart update, Graph PUT content, Dropbox upload with add or overwrite) and downloads, for
files of up to 1 MiB (what a request keeps of its body). Rules still come first, so a test can make
one request fail. POST /_control/put {"service", "path",
"content"?, "folder"?, "modified"?} places an item (making the folders above it);
GET /_control/tree?service=gdrive answers {path: {"id", "folder", "size", "modified", "content", and
"workspace" for a Google Workspace file}}.
Graph copies as its driveItem copy documents: 202 Accepted with a pre-authorised monitor address in
"Location" (/monitor/copy-<n>, no token needed); the monitor answers "inProgress" with its
"percentageComplete" for as many polls as POST /_control/copysteps {"steps": n} set (0 after a
reset; setting it also applies to the copies still running, so a test can hold one and let it go),
then makes the copy and answers, as the service does once a copy is done, with a redirect (303) to
the new item, which unlike the monitor wants the token.
The stateful drives answer as the services do where the clients depend on it: Dropbox and OneDrive
find names without regard to letter case ("A.txt" is the "a.txt" a folder holds); OneDrive refuses
the characters and names it does not take, honours conflictBehavior on a PUT of content (replace by
default, rename, fail), and, as a personal drive, takes none for a copy (a taken name fails it with
409); a file too large for an upload in one request (Drive multipart 5 MiB, Graph 250 MB, Dropbox
150 MiB; POST /_control/limits {"gdrive"?, "onedrive"?, "dropbox"?: bytes} lowers them until the
next reset) is refused with 413. The upload sessions keep what they were sent: Drive's resumable
upload (a new file, or with PATCH on a file's id new content for it) answers a PUT of "bytes
*/total" with 308 and the Range it holds; a Graph session (createUploadSession under a folder and a
name, or on a file's id) takes each range only from where it stands (416 "invalidRange" else) and
tells "nextExpectedRanges" (also to a GET); a Dropbox session (upload_session/start, append_v2,
finish with its commit) refuses a cursor at another offset with incorrect_offset and the
correct_offset, and one it no longer keeps (POST /_control/sessions ages every open one past the
seven days Dropbox keeps a session) with not_found. A file a session made is kept as its bytes up to 1 MiB, beyond that as its size and
SHA-256 (in the tree's "size" and "sha256"). POST /_control/put with "owner" (an address) places
that person's item, not the user's (Drive's files.get answers "ownedByMe" false for it), and a
files.get answers only the fields its "fields" names; a Graph GET of an item with $select answers each
property it names, null where the item has none, as OData does. POST /_control/put also places a Drive shortcut
({"shortcut_to": target path, a folder's ending in "/"}), an item another user shares with the
user of OneDrive ({"shared": true}: it lives in the drive "drvB", GET /_control/tree?service=
onedrive-shared, and its top folder is a link with a remoteItem facet in the user's drive, at the
top or in the folder "link_in"), a
OneNote notebook ({"package": "oneNote"}), a Google Workspace file ({"workspace": "document",
"spreadsheet", "presentation", "drawing", or a type Drive does not export: "form", "site",
"drive-sdk.1234"...: listed with its Workspace type and no size, refused as "fileNotDownloadable"
when its bytes are asked for, its "content" answered only as its export, and only for the types
Drive exports) and a Dropbox Paper document ({"paper": true}: listed with "is_downloadable" false,
its download refused with unsupported_file).
"""
import base64
import datetime
import hashlib
import itertools
import json
import select
import socket
import ssl
import time
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
rules = []
log = []
dropbox = None  # {id: path} of the stateful Dropbox, None when a test did not set it up
AUTHORIZE_PATHS = ("/o/oauth2/v2/auth", "/common/oauth2/v2.0/authorize", "/oauth2/authorize")
authorize_answer = {"code": "fake-code"}
registered_redirects = {}  # service -> the redirect addresses registered for the app (Dropbox)
TOKEN_PATHS = ("/token", "/common/oauth2/v2.0/token", "/oauth2/token")
access_tokens = {}  # access token -> its refresh token ("" when none) and when it dies (None: never)
refresh_tokens = {}  # refresh token -> alive
refresh_clients = {}  # refresh token -> the client_id its code grant named (tokens a test named have none)
issued_codes = {}  # code -> {"redirect_uri", "client_id", "code_challenge", "refresh"} of the page that gave it
# Google's clients the user has consented to: a later sign-in gets a refresh token only when its page
# asks for consent again ("prompt=consent"), as Google's OAuth guide says. A revocation forgets it.
google_consents = set()
token_lifetime = 3600
token_numbers = itertools.count(1)
tls_context = None  # with --tls CERT KEY: every connection is TLS with that certificate


def dropbox_find(reference):
    """The id of the Dropbox item an "id:" or a path argument names, or None."""
    if reference.startswith("id:"):
        return reference if reference in dropbox else None
    wanted = reference.rstrip("/").lower()
    for item_id, path in dropbox.items():
        if path.rstrip("/").lower() == wanted:
            return item_id
    return None


def dropbox_metadata(item_id):
    path = dropbox[item_id]
    folder = path.endswith("/")
    shown = path.rstrip("/")
    meta = {".tag": "folder" if folder else "file", "id": item_id, "name": shown.rsplit("/", 1)[-1],
            "path_display": shown, "path_lower": shown.lower()}
    if not folder:
        meta["size"] = 5
        meta["server_modified"] = "2024-05-01T10:20:30Z"
    return meta


def dropbox_display(target):
    """A target path as the service shows it: an existing parent folder keeps its own letters."""
    parent, _, name = target.rpartition("/")
    found = dropbox_find(parent) if parent else None
    return (dropbox[found].rstrip("/") if found else parent) + "/" + name


def dropbox_error(summary):
    return 409, {"error_summary": summary + "/..", "error": {".tag": summary.split("/")[0]}}


def dropbox_answer(endpoint, argument):
    """The answer of the stateful Dropbox to one call, or None when it does not handle the endpoint."""
    global dropbox
    if endpoint == "/2/files/get_metadata":
        found = dropbox_find(argument.get("path", ""))
        return (200, dropbox_metadata(found)) if found else dropbox_error("path/not_found")
    if endpoint not in ("/2/files/move_v2", "/2/files/copy_v2"):
        return None
    found = dropbox_find(argument.get("from_path", ""))
    if not found:
        return dropbox_error("from_lookup/not_found")
    source = dropbox[found].rstrip("/")
    target = dropbox_display(argument.get("to_path", "").rstrip("/"))
    folder = dropbox[found].endswith("/")
    taken = dropbox_find(target)
    if endpoint == "/2/files/move_v2":
        if taken is not None:
            return dropbox_error("to/conflict/folder" if folder else "to/conflict/file")
        for item_id, path in list(dropbox.items()):
            if item_id == found:
                dropbox[item_id] = target + ("/" if folder else "")
            elif path.lower().startswith(source.lower() + "/"):
                dropbox[item_id] = target + path[len(source):]
        return 200, {"metadata": dropbox_metadata(found)}
    if taken is not None:
        if not argument.get("autorename"):
            return dropbox_error("to/conflict/file")
        stem, dot, extension = target.rpartition(".") if "." in target.rsplit("/", 1)[-1] else (target, "", "")
        target = "%s (1)%s%s" % (stem, dot, extension)
    new_id = "%s-copy%d" % (found, len(dropbox))
    dropbox[new_id] = target + ("/" if folder else "")
    return 200, {"metadata": dict(dropbox_metadata(new_id), copied_from=found)}
drives = None  # service -> Drive, in stateful mode
# The Google types whose files Drive exports (the Docs Editors' and Apps Script's); a Form, a Site, a
# map or a third-party app's file has no export and no bytes.
EXPORTABLE_WORKSPACE_TYPES = ("document", "spreadsheet", "presentation", "drawing", "script")
copy_steps = 0  # the monitor polls a Graph copy stays "inProgress"


def redirect_refusal(authorize_path, redirect):
    """The error page (body, content type) a service's authorisation page shows for the redirect
    address a sign-in names, or None when the service sends the browser there."""
    if authorize_path == "/oauth2/authorize":
        with lock:
            allowed = registered_redirects.get("dropbox", [])
        if redirect not in allowed:
            return (b"Invalid redirect_uri. It must exactly match one of the redirect URIs you've "
                    b"pre-configured for your app (including the path).", "text/plain")
        return None
    if not redirect.startswith("http://127.0.0.1:"):
        return json.dumps({"error": "redirect_uri_mismatch"}).encode(), "application/json"
    return None


def token_service(path, query=""):
    """The service whose token an API path wants, or None for a path that needs none."""
    if path.startswith("/upload/drive/") and "upload_id=" in query:
        return None  # a resumable session's address, which Drive hands out pre-authorised
    if path.startswith(("/drive/", "/upload/drive/")):
        return "gdrive"
    if path.startswith("/v1.0/"):
        return "onedrive"
    if path.startswith("/2/"):
        return "dropbox"
    return None  # the authorisation pages, the token endpoints, Graph's pre-authorised monitor


def token_refusal(path, headers, query=""):
    """The 401 (status, body) a service answers a request not signed with a live access token, or
    None when the token is good. Called under the lock."""
    service = token_service(path, query)
    if service is None:
        return None
    header = headers.get("Authorization", "")
    token = header[len("Bearer "):] if header.startswith("Bearer ") else None
    known = access_tokens.get(token)
    expired = known is not None and known["dies"] is not None and known["dies"] <= time.monotonic()
    if known is not None and not expired:
        return None
    if service == "gdrive":
        return 401, {"error": {"code": 401, "status": "UNAUTHENTICATED",
                               "message": "Request had invalid authentication credentials."}}
    if service == "onedrive":
        return 401, {"error": {"code": "InvalidAuthenticationToken",
                               "message": "Access token has expired or is not yet valid." if expired
                               else "IDX14100: JWT is not well formed."}}
    tag = "expired_access_token" if expired else "invalid_access_token"
    return 401, {"error_summary": tag + "/..", "error": {".tag": tag}}


def token_issue(refresh):
    access = "fake-access-%d" % next(token_numbers)
    access_tokens[access] = {"refresh": refresh, "dies": time.monotonic() + token_lifetime}
    return access


def token_grant(form):
    """The token endpoint's answer (status, body) to a code or refresh grant. Under the lock."""
    refused = 400, {"error": "invalid_grant"}
    grant = form.get("grant_type")
    if grant == "refresh_token":
        refresh = form.get("refresh_token", "")
        if not refresh_tokens.get(refresh):
            return 400, {"error": "invalid_grant", "error_description": "refresh token is invalid or revoked"}
        if refresh in refresh_clients and refresh_clients[refresh] != form.get("client_id"):
            return 400, {"error": "unauthorized_client",
                         "error_description": "The refresh token was issued to another client."}
        return 200, {"access_token": token_issue(refresh), "token_type": "bearer", "expires_in": token_lifetime,
                     "scope": "s"}
    if grant != "authorization_code":
        return 400, {"error": "unsupported_grant_type"}
    issued = issued_codes.pop(form.get("code", ""), None)
    if issued is None or issued["redirect_uri"] != form.get("redirect_uri") or \
            issued["client_id"] != form.get("client_id"):
        return refused
    verifier = form.get("code_verifier", "").encode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
    if challenge != issued["code_challenge"]:
        return refused
    if not issued.get("refresh", True):
        return 200, {"access_token": token_issue(""), "token_type": "bearer", "expires_in": token_lifetime,
                     "scope": "s"}
    refresh = "fake-refresh-%d" % next(token_numbers)
    refresh_tokens[refresh] = True
    refresh_clients[refresh] = form.get("client_id")
    return 200, {"access_token": token_issue(refresh), "refresh_token": refresh, "token_type": "bearer",
                 "expires_in": token_lifetime, "scope": "s"}


def token_revoke(refresh):
    """Revokes a refresh token and every access token it gave. Under the lock."""
    if refresh:
        refresh_tokens[refresh] = False
        google_consents.discard(refresh_clients.get(refresh))
    for token in access_tokens.values():
        if refresh and token["refresh"] == refresh:
            token["dies"] = 0


def token_revocation(path, headers, form):
    """Google's and Dropbox's revocation endpoints: (status, body), or None for another path."""
    if path == "/revoke":
        token = form.get("token", "")
        if token in refresh_tokens:
            token_revoke(token)
        elif token in access_tokens:
            access_tokens[token]["dies"] = 0
            token_revoke(access_tokens[token]["refresh"])
        else:
            return 400, {"error": "invalid_token"}
        return 200, {}
    if path == "/2/auth/token/revoke":
        refusal = token_refusal(path, headers)
        if refusal is not None:
            return refusal
        token = access_tokens[headers.get("Authorization", "")[len("Bearer "):]]
        token["dies"] = 0
        token_revoke(token["refresh"])
        return 200, None
    return None


def token_control(path, request):
    """/_control/tokens and /_control/expire (see the module's text). Under the lock."""
    global token_lifetime
    if path == "/_control/tokens":
        # Access tokens named with a refresh token came from it (a revocation takes them along).
        given = request.get("refresh", [])
        for refresh in given:
            refresh_tokens[refresh] = True
        for access in request.get("access", []):
            access_tokens[access] = {"refresh": given[0] if given else "", "dies": None}
        token_lifetime = request.get("lifetime", token_lifetime)
        return b"{}"
    for access in request.get("access", []):
        access_tokens.setdefault(access, {"refresh": ""})["dies"] = 0
    for refresh in request.get("refresh", []):
        token_revoke(refresh)
    return b"{}"


def token_forget_expiries():
    """A new test starts with every token a test named alive again. Under the lock."""
    for token in access_tokens.values():
        token["dies"] = None
    for refresh in refresh_tokens:
        refresh_tokens[refresh] = True


def generated_page(generator, query):
    """Pages of a large folder, built on demand (the benchmark's 20,000 items)."""
    total, size = generator["total"], generator["page_size"]
    kind = generator["kind"]
    if kind == "gdrive":
        params = urllib.parse.parse_qs(query)
        page = int(params.get("pageToken", ["0"])[0])
        files = [{"id": "f%06d" % i, "name": "File %d.txt" % i, "mimeType": "text/plain", "size": str(i),
                  "modifiedTime": "2024-05-01T10:20:30.123Z"}
                 for i in range(page * size, min(total, (page + 1) * size))]
        answer = {"files": files}
        if (page + 1) * size < total:
            answer["nextPageToken"] = str(page + 1)
        return answer
    raise ValueError(kind)


def now_text(millis=True):
    moment = datetime.datetime.now(datetime.timezone.utc)
    if millis:
        return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def item_size(item):
    """A file's size: its content's, or for a file an upload session made too large to keep, the
    size the session took in."""
    return len(item["content"]) if item["content"] or "size" not in item else item["size"]


def item_sha256(item):
    return item["sha256"] if not item["content"] and "sha256" in item else \
        hashlib.sha256(item["content"]).hexdigest()


def graph_etag(item):
    """Graph's eTag of an item: it changes with the item's metadata (its name, its folder) and its
    content, as the service documents the eTag of "the entire item (metadata + content)"."""
    state = [item["name"], item["parent"], item["folder"] or item_sha256(item), item["folder"] or item["modified"]]
    return '"{%s},%s"' % (item["id"], hashlib.sha1(json.dumps(state).encode()).hexdigest()[:8])


def dropbox_rev(item):
    """A Dropbox file's rev: it changes with the file's content, and stays when the file moves (the
    harder case for a client that deletes or replaces by rev)."""
    return hashlib.sha1(json.dumps([item["id"], item_sha256(item), item["modified"]]).encode()).hexdigest()[:16]


def graph_precondition(item, headers):
    """Graph's answer to a request whose If-Match names another eTag than the item's (412), or None."""
    wanted = headers.get("If-Match")
    if wanted is None or wanted == graph_etag(item):
        return None
    return 412, json.dumps({"error": {"code": "preconditionFailed",
                                      "message": "The resource has changed since the caller last read it"}}).encode(), {}


def fill(item, session):
    """Gives a file what an upload session took in: its bytes when they are few, else its size and
    digest (a session's bytes are not kept beyond what one request keeps)."""
    item["content"] = bytes(session["content"]) if session["received"] <= Handler.SMALL_BODY else b""
    item["size"], item["sha256"] = session["received"], session["digest"].hexdigest()
    return item


class Drive:
    """The folders and files of one service: items by id, each with its parent's id."""
    ids = itertools.count(1)

    def __init__(self, service, drive_id=None):
        self.service = service
        # Graph's id of the drive: the user's own is "drive1"; a drive that shares items with the user
        # has another.
        self.drive_id = drive_id or ("drive1" if service == "onedrive" else service)
        # Dropbox and OneDrive take "a.txt" and "A.txt" for the same name; Google Drive holds both.
        self.ignores_case = service in ("onedrive", "dropbox")
        # id -> {"id", "name", "parent", "folder", "content", "modified"}, and "target" (the id a Drive
        # shortcut leads to), "remote" ((drive id, item id) of the item a OneDrive link stands for),
        # "package" (a OneDrive package's type, "oneNote") or "workspace" (a Google Workspace file's
        # type, "spreadsheet") when the item is one of those.
        self.items = {}
        self.copy_jobs = {}  # Graph: monitor number -> {"source", "parent", "name", "left", "polls", "done"}

    def new_id(self):
        number = next(Drive.ids)
        return ("id:%06d" % number) if self.service == "dropbox" else ("%s%06d" % (self.service[0], number))

    # Google Drive answers the top of the user's drive by an id of its own ("root" is only an alias
    # requests may use), and names it so among a folder's parents.
    gdrive_root = "0AgdriveRootFolder"

    def root_id(self, text):
        return "root" if text in ("", "root", "/", Drive.gdrive_root) else text

    def children(self, parent):
        return [item for item in self.items.values() if item["parent"] == parent]

    def child(self, parent, name):
        wanted = name.casefold() if self.ignores_case else name
        for item in self.children(parent):
            if (item["name"].casefold() if self.ignores_case else item["name"]) == wanted:
                return item
        return None

    def add(self, parent, name, folder, content=b"", modified=None):
        item = {"id": self.new_id(), "name": name, "parent": parent, "folder": folder, "content": content,
                "modified": modified or now_text(self.service != "dropbox")}
        self.items[item["id"]] = item
        return item

    def free_name(self, parent, name, pattern):
        """The name itself when the folder lacks it, else the first free one of the service's pattern."""
        if self.child(parent, name) is None:
            return name
        stem, dot, extension = name.rpartition(".")
        for number in itertools.count(1):
            candidate = pattern % (name, number) if not dot or not stem else \
                (pattern % (stem, number)) + "." + extension
            if self.child(parent, candidate) is None:
                return candidate

    def duplicate(self, item, parent, name):
        copy = self.add(parent, name, item["folder"], item["content"])
        for child in self.children(item["id"]):
            self.duplicate(child, copy["id"], child["name"])
        return copy

    def remove(self, item_id):
        for child in self.children(item_id):
            self.remove(child["id"])
        self.items.pop(item_id, None)

    def path_of(self, item):
        names = []
        while item is not None:
            names.append(item["name"])
            item = self.items.get(item["parent"])
        return "/".join(reversed(names))

    def by_path(self, path):
        """An item by a Dropbox-style path ("/a/b", "" for the top), or "id:..." optionally followed by a path."""
        if path.startswith("id:"):
            head, _, rest = path.partition("/")
            item = self.items.get(head)
            if item is None:
                return None
            parent = item["id"]
        else:
            rest = path.strip("/")
            parent, item = "root", {"id": "root", "folder": True}
        for name in [part for part in rest.split("/") if part]:
            item = next((c for c in self.children(parent) if c["name"].lower() == name.lower()), None)
            if item is None:
                return None
            parent = item["id"]
        return item

    def place(self, path, content=b"", folder=False, modified=None):
        parent = "root"
        names = [part for part in path.split("/") if part]
        for index, name in enumerate(names):
            last = index == len(names) - 1
            existing = self.child(parent, name)
            if existing is None:
                existing = self.add(parent, name, folder or not last, content if last else b"",
                                    modified if last else None)
            elif last and not folder:
                existing["content"] = content
                existing["modified"] = modified or now_text(self.service != "dropbox")
            parent = existing["id"]
        return parent

    def placed(self, path):
        """The id of the item at a "/"-separated path, or None."""
        parent = "root"
        for name in [part for part in path.split("/") if part]:
            item = self.child(parent, name)
            if item is None:
                return None
            parent = item["id"]
        return parent

    def tree(self):
        answer = {}
        for item in self.items.values():
            answer[self.path_of(item)] = {"id": item["id"], "folder": item["folder"], "size": item_size(item),
                                          "modified": item["modified"], "sha256": item_sha256(item),
                                          "content": item["content"].decode("utf-8", "replace")}
            if item.get("workspace"):
                answer[self.path_of(item)]["workspace"] = item["workspace"]
        return answer

    # Records in each service's own form.
    def gdrive_record(self, item):
        if item.get("target"):
            return self.gdrive_shortcut_record(item)
        if item.get("workspace"):
            # The service tells no size for these: they hold no file, only exports of one.
            return {"id": item["id"], "name": item["name"], "modifiedTime": item["modified"],
                    "mimeType": "application/vnd.google-apps." + item["workspace"]}
        record = {"id": item["id"], "name": item["name"], "modifiedTime": item["modified"],
                  "mimeType": "application/vnd.google-apps.folder" if item["folder"] else "application/octet-stream"}
        if not item["folder"]:
            record["size"] = str(item_size(item))
        return record

    def graph_record(self, item):
        if item.get("remote"):
            return graph_link_record(item)
        if item.get("package"):
            return {"id": item["id"], "name": item["name"], "lastModifiedDateTime": item["modified"],
                    "package": {"type": item["package"]}, "size": 0}
        record = {"id": item["id"], "name": item["name"], "lastModifiedDateTime": item["modified"],
                  "eTag": graph_etag(item)}
        if item["folder"]:
            record["folder"] = {"childCount": len(self.children(item["id"]))}
        else:
            record["file"] = {"mimeType": "application/octet-stream"}
            record["size"] = item_size(item)
        return record

    def gdrive_shortcut_record(self, item):
        """A shortcut, as Drive lists one: its own id and name, and where it leads."""
        target = self.items.get(item["target"])
        target_type = "application/vnd.google-apps.folder" if target and target["folder"] \
            else "application/vnd.google-apps." + target["workspace"] if target and target.get("workspace") \
            else "application/octet-stream"
        return {"id": item["id"], "name": item["name"], "modifiedTime": item["modified"],
                "mimeType": "application/vnd.google-apps.shortcut",
                "shortcutDetails": {"targetId": item["target"], "targetMimeType": target_type}}

    def place_shortcut(self, path, target_path):
        """A Drive shortcut at `path` to the item at `target_path` (both made when missing; a target
        that is there keeps its content)."""
        target = self.placed(target_path)
        if target is None:
            target = self.place(target_path, folder=True) if target_path.endswith("/") else self.place(target_path)
        head, _, name = path.strip("/").rpartition("/")
        parent = self.place(head, folder=True) if head else "root"
        item = self.add(parent, name, False)
        item["target"] = target
        return item["id"]

    def dropbox_record(self, item):
        path = "/" + self.path_of(item)
        record = {".tag": "folder" if item["folder"] else "file", "id": item["id"], "name": item["name"],
                  "path_lower": path.lower(), "path_display": path}
        if not item["folder"]:
            record["size"] = item_size(item)
            record["server_modified"] = item["modified"]
            record["client_modified"] = item["modified"]
            record["rev"] = dropbox_rev(item)
            # A Paper document has no bytes to download, only exports.
            record["is_downloadable"] = not item.get("paper")
            if item.get("paper"):
                record["export_info"] = {"export_as": "html", "export_options": ["html", "markdown"]}
        return record


def multipart_parts(content_type, body):
    boundary = content_type.split("boundary=", 1)[1].strip().strip('"').encode()
    parts = []
    for chunk in body.split(b"--" + boundary)[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, data = chunk.partition(b"\r\n\r\n")
        parts.append(data[:-2] if data.endswith(b"\r\n") else data)
    return parts


def graph_drive(drive_id):
    """The OneDrive drive with Graph's id `drive_id`: the user's own ("drive1") or another user's that
    shares items with them ("drvB", made on first use); None for any other id."""
    if drive_id == "drvB":
        return drives.setdefault("onedrive-shared", Drive("onedrive", "drvB"))
    own = drives["onedrive"]
    return own if drive_id == own.drive_id else None


def graph_route(own, path):
    """The drive a Graph address names and the address as one of the user's own ("/v1.0/me/drive/...")."""
    if path.startswith("/v1.0/drives/"):
        drive_id, _, rest = path[len("/v1.0/drives/"):].partition("/")
        named = graph_drive(drive_id)
        if named is not None:
            return named, "/v1.0/me/drive/" + rest
    return own, path


def graph_link_record(item):
    """A link in the user's drive to an item another user shares with them: its own id and name, and
    the shared item (drive and id) in its remoteItem facet."""
    drive_id, remote_id = item["remote"]
    owner = graph_drive(drive_id)
    shared = owner.items[remote_id]
    facet = {"id": remote_id, "name": shared["name"],
             "parentReference": {"driveId": drive_id, "driveType": "personal"}}
    facet.update({k: v for k, v in owner.graph_record(shared).items() if k in ("folder", "file", "size")})
    return {"id": item["id"], "name": item["name"], "lastModifiedDateTime": item["modified"], "remoteItem": facet,
            "eTag": graph_etag(item)}


def place_shared(path, content=b"", folder=False, link_in=""):
    """Puts an item into the drive of a user who shares its top folder with this one, and adds that
    folder to the user's own drive as a link (as "Add to My files" does): at the top, or in the user's
    folder `link_in` (made when missing)."""
    owner = graph_drive("drvB")
    item_id = owner.place(path, content, folder)
    top = owner.child("root", [part for part in path.split("/") if part][0])
    own = drives["onedrive"]
    parent = own.place(link_in, folder=True) if link_in else "root"
    if own.child(parent, top["name"]) is None:
        own.add(parent, top["name"], False)["remote"] = ("drvB", top["id"])
    return item_id


# OneDrive refuses these in a name (its own list of what no file name of it may hold).
GRAPH_FORBIDDEN_CHARACTERS = set('"*:<>?/\\|')
GRAPH_FORBIDDEN_NAMES = {".lock", "con", "prn", "aux", "nul", "desktop.ini"} | \
    {"com%d" % n for n in range(10)} | {"lpt%d" % n for n in range(10)}


def graph_name_refusal(name):
    """Graph's answer to a name it does not take, or None for a good one."""
    if (set(name) & GRAPH_FORBIDDEN_CHARACTERS or name.lower() in GRAPH_FORBIDDEN_NAMES or "_vti_" in name
            or name.startswith("~$") or name != name.strip(" ")):
        return 400, json.dumps({"error": {"code": "invalidRequest",
                                          "message": "The provided name contains invalid characters."}}).encode(), {}
    return None


def graph_copy_start(source_drive, item_id, params, meta):
    """A Graph copy: 202 with a monitor address. A personal drive, as the user's is, takes no
    conflictBehavior: a name the destination holds already (in any letter case) fails the copy."""
    reference = meta.get("parentReference", {})
    destination = graph_drive(reference.get("driveId", "drive1"))
    parent = reference.get("id", "root")
    if destination is None or (parent != "root" and parent not in destination.items):
        return 404, json.dumps({"error": {"message": "File not found."}}).encode(), {}
    name = meta.get("name", source_drive.items[item_id]["name"])
    if destination.child(parent, name) is not None:
        return 409, json.dumps({"error": {"code": "nameAlreadyExists",
                                          "message": "Name already exists"}}).encode(), {}
    jobs = drives["onedrive"].copy_jobs
    number = str(len(jobs) + 1)
    jobs[number] = {"source": item_id, "source_drive": source_drive, "drive": destination, "parent": parent,
                    "polls": 0, "left": copy_steps, "name": name, "done": None}
    return 202, b"", {"Location": "{base}/monitor/copy-" + number}


def graph_copy_monitor(number):
    """The monitor of a Graph copy: "inProgress" while it runs; once done, a redirect to the new item
    (which, unlike the monitor, wants the token)."""
    job = drives["onedrive"].copy_jobs.get(number)
    def js(status, value):
        return status, json.dumps(value).encode(), {}
    if job is None:
        return js(404, {"error": {"code": "itemNotFound", "message": "The job was not found."}})
    if job["left"] > 0:
        job["left"] -= 1
        job["polls"] += 1
        done = 100.0 * job["polls"] / (job["polls"] + job["left"] + 1)
        return js(202, {"operation": "itemCopy", "status": "inProgress", "percentageComplete": done})
    destination = job["drive"]
    if job["done"] is None:
        source = job["source_drive"].items.get(job["source"])
        if source is None:
            return js(200, {"status": "failed", "error": {"code": "itemNotFound",
                                                          "message": "The source item was not found."}})
        job["done"] = destination.duplicate(source, job["parent"], job["name"])["id"]
    return 303, b"", {"Location": "{base}/v1.0/drives/%s/items/%s" % (destination.drive_id, job["done"])}


def graph_by_path(graph, rest):
    """An item addressed by its folder and name ("items/<id>:/<name>" or "root:/<name>"), found as the
    service finds it, without regard to letter case."""
    parent_part, _, name = rest.rstrip(":").partition(":/")
    parent = "root" if parent_part == "root" else parent_part[len("items/"):]
    found = graph.child(parent, name) if parent == "root" or parent in graph.items else None
    if found is None:
        return 404, json.dumps({"error": {"code": "itemNotFound", "message": "Item not found"}}).encode(), {}
    return 200, json.dumps(graph.graph_record(found)).encode(), {}


def graph_simple_upload(graph, parent, name, params, body):
    """Graph's PUT of a new file's content by name: a name it does not take is refused; one the
    folder holds (in any letter case) is replaced, or with conflictBehavior "rename" the file takes
    the next free name ("a 1.txt"), with "fail" the upload is refused."""
    if graph_name_refusal(name):
        return graph_name_refusal(name)
    existing = graph.child(parent, name)
    behaviour = params.get("@microsoft.graph.conflictBehavior", ["replace"])[0]
    if existing is not None and behaviour == "fail":
        return 409, json.dumps({"error": {"code": "nameAlreadyExists", "message": "Name already exists"}}).encode(), {}
    if existing is not None and behaviour == "replace":
        existing["content"], existing["modified"] = body, now_text()
        return 200, json.dumps(graph.graph_record(existing)).encode(), {}
    name = graph.free_name(parent, name, "%s %d")
    return 201, json.dumps(graph.graph_record(graph.add(parent, name, False, body))).encode(), {}


MiB = 1024 * 1024
# The largest file each service takes in one request (Drive's multipart upload 5 MiB, Graph's PUT
# of content 250 MB, Dropbox's upload 150 MiB); POST /_control/limits lowers them for a test.
DEFAULT_LIMITS = {"gdrive": 5 * MiB, "onedrive": 250 * 1000 * 1000, "dropbox": 150 * MiB}
single_request_limits = dict(DEFAULT_LIMITS)


def simple_upload_refusal(method, path, query, headers, kept, size):
    """The services' answer to a file too large for an upload in one request (Drive's multipart
    upload takes 5 MiB, Graph's PUT of a file's content 250 MB, Dropbox's upload 150 MiB): such a
    file must go through an upload session. None for a request within the limits."""
    params = urllib.parse.parse_qs(query)
    if method in ("POST", "PATCH") and path.startswith("/upload/drive/v3/files") and \
            params.get("uploadType") == ["multipart"]:
        # The limit is the file's: the body also holds the metadata part and the boundaries.
        boundary = headers.get("Content-Type", "").split("boundary=", 1)[-1].strip().strip('"').encode()
        second = kept.find(b"--" + boundary, len(boundary) + 2)
        start = kept.find(b"\r\n\r\n", second) + 4 if second >= 0 else 0
        content = size - start - len(b"\r\n--" + boundary + b"--\r\n")
        if content > single_request_limits["gdrive"]:
            return 413, json.dumps({"error": {"code": 413, "message": "Request Too Large: use a resumable upload",
                                              "errors": [{"reason": "uploadTooLarge"}]}}).encode(), {}
    if method == "PUT" and path.startswith("/v1.0/") and path.endswith("/content") and \
            size > single_request_limits["onedrive"]:
        return 413, json.dumps({"error": {"code": "requestTooLarge",
                                          "message": "The file is too large for a simple upload."}}).encode(), {}
    if path == "/2/files/upload" and size > single_request_limits["dropbox"]:
        return 413, json.dumps({"error_summary": "payload_too_large/..",
                                "error": {".tag": "payload_too_large"}}).encode(), {}
    return None


drive_sessions = {}  # Drive's resumable uploads: number -> {"meta", "replaces", "size", "received", "content", "digest", "done"}
graph_sessions = {}  # Graph's upload sessions: number -> {"drive", "parent", "name", "behaviour", "replaces", "size", ...}
dropbox_sessions = {}  # Dropbox's upload sessions: id -> {"received", "content", "digest", "closed"}


def new_session(**fields):
    fields.update({"received": 0, "content": bytearray(), "digest": hashlib.sha256(), "done": None})
    return fields


def session_sink(method, path, query, headers):
    """The digest that the body of a request sending bytes to an upload session is read into: the
    session's own so far when the request sends the bytes from where the session stands (Drive's and
    Graph's Content-Range, Dropbox's cursor; a new digest for a Dropbox session's start), else None.
    Called under the lock."""
    params = urllib.parse.parse_qs(query)
    if drives is None:
        return None
    session, first = None, None
    if path == "/upload/drive/v3/files" and method == "PUT" and "upload_id" in params:
        session = drive_sessions.get(params["upload_id"][0])
        declared = headers.get("Content-Range", "")
        first = 0 if not declared else None if declared.startswith("bytes */") or not declared.startswith("bytes ") \
            else int(declared[6:].split("-", 1)[0])
    elif path.startswith("/upload/graph/") and method == "PUT":
        session = graph_sessions.get(path[len("/upload/graph/"):])
        declared = headers.get("Content-Range", "")
        first = int(declared[6:].split("-", 1)[0]) if declared.startswith("bytes ") else None
    elif path == "/2/files/upload_session/start":
        return hashlib.sha256()
    elif path in ("/2/files/upload_session/append_v2", "/2/files/upload_session/finish"):
        try:
            cursor = json.loads(headers.get("Dropbox-API-Arg") or "{}").get("cursor", {})
        except ValueError:
            return None
        session = dropbox_sessions.get(cursor.get("session_id"))
        # A closed session takes no more appends, only its finish.
        if session is not None and session["closed"] and path.endswith("append_v2"):
            return None
        first = cursor.get("offset")
    if session is None or session["done"] is not None or first != session["received"]:
        return None
    return session["digest"].copy()


def session_take(session, size, kept, sink):
    """Adds a request's body to its session: `sink` is the digest the body was read into."""
    if len(session["content"]) + size <= Handler.SMALL_BODY:
        session["content"] += kept
    session["received"] += size
    session["digest"] = sink


def drive_resumable_answer(method, path, query, headers, kept, size, sink):
    """Drive's resumable upload: POST ?uploadType=resumable opens a session (its address in
    "Location"), PATCH /upload/drive/v3/files/<id>?uploadType=resumable one that updates that file;
    a PUT to it sends bytes (all, or a part with "Content-Range: bytes a-b/total"), answered 308
    with the "Range" it holds until the file is whole, then with the file's record; "Content-Range:
    bytes */total" asks what it holds. None for another request."""
    params = urllib.parse.parse_qs(query)
    gdrive = drives["gdrive"]
    if path.startswith("/upload/drive/v3/files") and method in ("POST", "PATCH") and \
            params.get("uploadType") == ["resumable"] and "upload_id" not in params:
        replaces = path[len("/upload/drive/v3/files"):].strip("/") or None
        if (method == "PATCH") != (replaces is not None) or (replaces and replaces not in gdrive.items):
            return 404, json.dumps({"error": {"code": 404, "message": "File not found."}}).encode(), {}
        number = str(len(drive_sessions) + 1)
        drive_sessions[number] = new_session(meta=json.loads(kept or b"{}"), replaces=replaces,
                                             size=int(headers.get("X-Upload-Content-Length") or -1))
        return 200, b"", {"Location": "{base}/upload/drive/v3/files?uploadType=resumable&upload_id=" + number}
    if path != "/upload/drive/v3/files" or method != "PUT" or "upload_id" not in params:
        return None
    session = drive_sessions.get(params["upload_id"][0])
    if session is None:
        return 404, json.dumps({"error": {"code": 404, "message": "Upload session not found"}}).encode(), {}
    declared = headers.get("Content-Range", "")
    if sink is not None and size:
        session_take(session, size, kept, sink)
    elif declared.startswith("bytes ") and not declared.startswith("bytes */") and session["done"] is None:
        return 400, json.dumps({"error": {"code": 400, "message": "Invalid Content-Range"}}).encode(), {}
    if session["done"] is None and session["received"] >= session["size"] >= 0:
        meta = session["meta"]
        if session["replaces"]:
            item = gdrive.items[session["replaces"]]
            item["modified"] = meta.get("modifiedTime") or now_text()
        else:
            parent = gdrive.root_id((meta.get("parents") or ["root"])[0])
            item = gdrive.add(parent, meta.get("name", "Untitled"), False, b"", meta.get("modifiedTime"))
        session["done"] = fill(item, session)["id"]
    if session["done"] is not None:
        return 200, json.dumps(gdrive.gdrive_record(gdrive.items[session["done"]])).encode(), {}
    held = {"Range": "bytes=0-%d" % (session["received"] - 1)} if session["received"] else {}
    return 308, b"", held


def graph_session_answer(graph, path, method, query, headers, kept, size, sink):
    """Graph's upload sessions, as driveItem createUploadSession documents them: POST
    .../items/<parent>:/<name>:/createUploadSession (a new file; "item" may name the
    conflictBehavior) or .../items/<id>/createUploadSession (new content for that file) answers an
    "uploadUrl" that needs no token; each PUT to it sends the next bytes with "Content-Range: bytes
    a-b/total" and is answered 202 with "nextExpectedRanges", the last with the file (201 when new);
    a range that does not start where the session stands gets 416; GET answers the ranges it still
    expects, DELETE ends it. None for another request."""
    def js(status, value):
        return status, json.dumps(value).encode(), {}
    expected = lambda session: {"expirationDateTime": "2099-01-01T00:00:00Z",
                                "nextExpectedRanges": ["%d-" % session["received"]]}
    if path.startswith("/v1.0/me/drive/") and path.endswith("/createUploadSession") and method == "POST":
        rest = path[len("/v1.0/me/drive/"):-len("/createUploadSession")]
        meta = json.loads(kept or b"{}").get("item", {})
        behaviour = meta.get("@microsoft.graph.conflictBehavior", "replace")
        if rest.endswith(":"):
            parent_part, _, name = rest[:-1].rpartition(":/")
            parent = "root" if parent_part == "root" else parent_part[len("items/"):]
            if parent != "root" and parent not in graph.items:
                return js(404, {"error": {"code": "itemNotFound", "message": "Item not found"}})
            if graph_name_refusal(name):
                return graph_name_refusal(name)
            replaces = None
        else:
            replaces = rest[len("items/"):] if rest.startswith("items/") else None
            if replaces not in graph.items:
                return js(404, {"error": {"code": "itemNotFound", "message": "Item not found"}})
            refused = graph_precondition(graph.items[replaces], headers)
            if refused:
                return refused
            parent, name = None, None
        number = str(len(graph_sessions) + 1)
        graph_sessions[number] = new_session(drive=graph, parent=parent, name=name, behaviour=behaviour,
                                             replaces=replaces, size=None)
        answer = {"uploadUrl": "{base}/upload/graph/" + number}
        answer.update(expected(graph_sessions[number]))
        return js(200, answer)
    if not path.startswith("/upload/graph/"):
        return None
    session = graph_sessions.get(path[len("/upload/graph/"):])
    if session is None or session["done"] == "cancelled":
        return js(404, {"error": {"code": "itemNotFound", "message": "The upload session was not found."}})
    if method == "GET":
        return js(200, expected(session))
    if method == "DELETE":
        session["done"] = "cancelled"
        return 204, b"", {}
    if method != "PUT":
        return None
    if sink is None:
        return js(416, {"error": {"code": "invalidRange",
                                  "message": "The uploaded fragment does not start at the next expected byte."}})
    session["size"] = int(headers.get("Content-Range", "/0").rpartition("/")[2])
    session_take(session, size, kept, sink)
    if session["received"] < session["size"]:
        return js(202, expected(session))
    graph = session["drive"]
    if session["replaces"]:
        item = graph.items[session["replaces"]]
        item["modified"] = now_text()
        session["done"] = fill(item, session)["id"]
        return js(200, graph.graph_record(item))
    existing = graph.child(session["parent"], session["name"])
    if existing is not None and session["behaviour"] == "fail":
        return js(409, {"error": {"code": "nameAlreadyExists", "message": "Name already exists"}})
    if existing is not None and session["behaviour"] == "replace":
        existing["modified"] = now_text()
        session["done"] = fill(existing, session)["id"]
        return js(200, graph.graph_record(existing))
    name = graph.free_name(session["parent"], session["name"], "%s %d")
    session["done"] = fill(graph.add(session["parent"], name, False), session)["id"]
    return js(201, graph.graph_record(graph.items[session["done"]]))


def dropbox_commit(parent, name, argument, body=None, session=None):
    """Puts an upload into a Dropbox folder as its commit info says: "add" (a taken name refused, or
    with autorename the next free "name (1)"), or "overwrite" (the file of the name, in any letter
    case, gets the new content). (status, record or error)."""
    dropbox = drives["dropbox"]
    existing = dropbox.child(parent["id"], name)
    mode = argument.get("mode", "add")
    rev = mode.get("update") if isinstance(mode, dict) else None
    mode = mode.get(".tag") if isinstance(mode, dict) else mode
    def filled(item):
        if session is not None:
            return fill(item, session)
        item["content"] = body
        return item
    # "update": the file of the name is overwritten only while it is that rev; with another rev
    # there, the upload is a conflict (renamed "conflicted copy" with autorename); with nothing
    # there, it is written as a new file.
    if existing is not None and mode == "update" and not existing["folder"] and rev == dropbox_rev(existing):
        mode = "overwrite"
    if existing is not None and mode == "overwrite" and not existing["folder"]:
        existing["modified"] = now_text(False)
        return 200, dropbox.dropbox_record(filled(existing))
    if existing is not None:
        if not argument.get("autorename"):
            return 409, {"error_summary": "path/conflict/file/..",
                         "error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "file"}}}}
        stem, dot, extension = name.rpartition(".")
        for number in itertools.count(1):
            candidate = ("%s (%d).%s" % (stem, number, extension)) if dot else "%s (%d)" % (name, number)
            if dropbox.child(parent["id"], candidate) is None:
                name = candidate
                break
    return 200, dropbox.dropbox_record(filled(dropbox.add(parent["id"], name, False)))


def dropbox_session_answer(path, headers, kept, size, sink):
    """Dropbox's upload sessions: upload_session/start opens one with the first bytes, append_v2
    adds bytes at the cursor's offset, finish adds the last ones and commits the file. A cursor whose
    offset is not where the session stands is refused with incorrect_offset and the correct_offset
    (inside lookup_failed for finish), as the service does. None for another request."""
    if not path.startswith("/2/files/upload_session/"):
        return None
    call = path[len("/2/files/upload_session/"):]
    def js(status, value):
        return status, json.dumps(value).encode(), {}
    argument = json.loads(headers.get("Dropbox-API-Arg") or "{}")
    if call == "start":
        number = "session-%d" % (len(dropbox_sessions) + 1)
        session = dropbox_sessions[number] = new_session(closed=False)
        session_take(session, size, kept, sink)
        session["closed"] = bool(argument.get("close"))
        return js(200, {"session_id": number})
    if call not in ("append_v2", "finish"):
        return None
    cursor = argument.get("cursor", {})
    session = dropbox_sessions.get(cursor.get("session_id"))
    def lookup_error(error):
        summary = error[".tag"] + "/.."
        if call == "finish":
            return js(409, {"error_summary": "lookup_failed/" + summary, "error": {".tag": "lookup_failed",
                                                                                  "lookup_failed": error}})
        return js(409, {"error_summary": summary, "error": error})
    if session is None or session["done"] is not None or session.get("expired"):
        return lookup_error({".tag": "not_found"})
    if sink is None:
        if session["closed"]:
            return lookup_error({".tag": "closed"})
        return lookup_error({".tag": "incorrect_offset", "correct_offset": session["received"]})
    session_take(session, size, kept, sink)
    if call == "append_v2":
        session["closed"] = bool(argument.get("close"))
        return 200, b"null", {}
    commit = argument.get("commit", {})
    head, _, name = commit.get("path", "").rstrip("/").rpartition("/")
    parent = drives["dropbox"].by_path(head)
    if parent is None or not name:
        return js(409, {"error_summary": "path/not_found/..", "error": {".tag": "path",
                                                                        "path": {".tag": "not_found"}}})
    status, record = dropbox_commit(parent, name, commit, session=session)
    if status == 200:
        session["done"] = record["id"]
    return js(status, record)


def drive_fields(record, params):
    """A Drive file record as the service answers a files.get: only the (top-level) fields the
    request names, when it names any."""
    asked = params.get("fields", [""])[0]
    if not asked:
        return record
    wanted = {name.split("(")[0].strip() for name in asked.split(",")}
    return {key: value for key, value in record.items() if key in wanted}


def stateful_answer(method, path, query, headers, body):
    """(status, body bytes, headers) from the drives, or None when the request is not theirs."""
    params = urllib.parse.parse_qs(query)
    path = urllib.parse.unquote(path)
    gdrive, graph, dropbox = drives["gdrive"], drives["onedrive"], drives["dropbox"]
    def js(status, value, extra=None):
        return status, json.dumps(value).encode(), extra or {}
    def missing():
        return js(404, {"error": {"message": "File not found."}})
    # Google Drive
    if path == "/drive/v3/files" and method == "GET":
        q = params.get("q", [""])[0]
        parent = q.split("'")[1] if "'" in q else "root"
        if gdrive.root_id(parent) != "root" and parent not in gdrive.items:
            return missing()  # as Drive answers a listing of a folder that is gone
        return js(200, {"files": [gdrive.gdrive_record(i) for i in gdrive.children(gdrive.root_id(parent))
                                  if not i.get("trashed")]})
    if path == "/drive/v3/files" and method == "POST":
        meta = json.loads(body or b"{}")
        parent = gdrive.root_id((meta.get("parents") or ["root"])[0])
        item = gdrive.add(parent, meta["name"], meta.get("mimeType") == "application/vnd.google-apps.folder")
        return js(200, {"id": item["id"], "name": item["name"]})
    if path.startswith("/drive/v3/files/") and path.endswith("/copy") and method == "POST":
        item = gdrive.items.get(path[len("/drive/v3/files/"):-len("/copy")])
        if item is None:
            return missing()
        meta = json.loads(body or b"{}")
        parent = gdrive.root_id((meta.get("parents") or [item["parent"]])[0])
        return js(200, gdrive.gdrive_record(gdrive.duplicate(item, parent, meta.get("name", item["name"]))))
    if path.startswith("/drive/v3/files/") and path.endswith("/export") and method == "GET":
        item = gdrive.items.get(path[len("/drive/v3/files/"):-len("/export")])
        if item is None:
            return missing()
        if item.get("workspace") not in EXPORTABLE_WORKSPACE_TYPES:
            return js(400, {"error": {"code": 400, "message": "Export only supports Docs Editors files.",
                                      "errors": [{"reason": "fileNotExportable"}]}})
        return 200, item["content"], {"Content-Type": params.get("mimeType", ["application/octet-stream"])[0]}
    if path.startswith("/drive/v3/files/") and method == "GET" and \
            gdrive.root_id(path[len("/drive/v3/files/"):]) == "root":
        # The top of the drive: a folder with no parent, under its own id.
        return js(200, drive_fields({"id": Drive.gdrive_root, "name": "My Drive",
                                     "mimeType": "application/vnd.google-apps.folder", "ownedByMe": True}, params))
    if path.startswith("/drive/v3/files/"):
        item = gdrive.items.get(path[len("/drive/v3/files/"):])
        if item is None:
            return missing()
        if method == "DELETE":
            gdrive.remove(item["id"])
            return 204, b"", {}
        if method == "GET" and params.get("alt") == ["media"] and item.get("workspace"):
            return js(403, {"error": {"code": 403, "message": "Only files with binary content can be downloaded. "
                                      "Use Export with Docs Editors files.",
                                      "errors": [{"reason": "fileNotDownloadable"}]}})
        if method == "GET" and params.get("alt") == ["media"]:
            return 200, item["content"], {"Content-Type": "application/octet-stream"}
        if method == "GET":
            # Only the fields asked for, as the service answers a files.get with "fields": among them
            # the folder it is in (the top of the drive by its own id) and whether it is in the trash.
            record = dict(gdrive.gdrive_record(item), ownedByMe=not item.get("owner"),
                          parents=[Drive.gdrive_root if item["parent"] == "root" else item["parent"]],
                          trashed=bool(item.get("trashed")))
            return js(200, drive_fields(record, params))
        if method == "PATCH":
            item["name"] = json.loads(body or b"{}").get("name", item["name"])
            return js(200, {"id": item["id"], "name": item["name"]})
    if path.startswith("/upload/drive/v3/files"):
        item_id = path[len("/upload/drive/v3/files"):].strip("/")
        if params.get("uploadType") == ["multipart"]:
            parts = multipart_parts(headers.get("Content-Type", ""), body)
            meta, content = json.loads(parts[0] or b"{}"), parts[1]
        else:
            meta, content = {}, body
        if method == "POST" and not item_id:
            parent = gdrive.root_id((meta.get("parents") or ["root"])[0])
            item = gdrive.add(parent, meta.get("name", "Untitled"), False, content, meta.get("modifiedTime"))
            return js(200, gdrive.gdrive_record(item))
        item = gdrive.items.get(item_id)
        if item is None:
            return missing()
        item["content"] = content
        item["modified"] = meta.get("modifiedTime") or now_text()
        return js(200, gdrive.gdrive_record(item))
    # Microsoft Graph: the user's own drive ("/me/drive", also known by its id "drive1") and a drive
    # that shares items with them
    graph, path = graph_route(graph, path)
    if path.startswith("/v1.0/me/drive/"):
        rest = path[len("/v1.0/me/drive/"):]
        if ":/" in rest and not rest.endswith(":/content") and method == "GET":
            return graph_by_path(graph, rest)
        if rest.endswith(":/content") and method == "PUT":
            parent_part, _, name = rest[:-len(":/content")].rpartition(":/")
            parent = "root" if parent_part == "root" else parent_part[len("items/"):]
            if parent != "root" and parent not in graph.items:
                return missing()
            return graph_simple_upload(graph, parent, name, params, body)
        parts = rest.split("/")
        if parts[0] == "root":
            item_id, tail = "root", parts[1:]
        elif parts[0] == "items" and len(parts) > 1:
            item_id, tail = parts[1], parts[2:]
        else:
            return None
        if item_id != "root" and item_id not in graph.items:
            return missing()
        if tail == ["children"] and method == "GET":
            return js(200, {"value": [graph.graph_record(i) for i in graph.children(item_id)]})
        if tail == ["children"] and method == "POST":
            meta = json.loads(body or b"{}")
            name = meta["name"]
            if graph_name_refusal(name):
                return graph_name_refusal(name)
            if meta.get("@microsoft.graph.conflictBehavior") == "rename":
                name = graph.free_name(item_id, name, "%s %d")
            elif graph.child(item_id, name) is not None:
                return js(409, {"error": {"code": "nameAlreadyExists", "message": "Name already exists."}})
            return js(201, graph.graph_record(graph.add(item_id, name, "folder" in meta)))
        if tail == [] and method == "GET":
            record = {"id": "root", "name": "root", "folder": {}, "root": {}} if item_id == "root" \
                else graph.graph_record(graph.items[item_id])
            record["parentReference"] = {"driveId": graph.drive_id, "driveType": "personal"}
            if item_id != "root":
                parent = graph.items[item_id]["parent"]
                folder = graph.items.get(parent)
                record["parentReference"].update(
                    id=parent, path="/drive/root:" + ("/" + graph.path_of(folder) if folder else ""))
            # A $select is answered as OData answers it: each property asked for, null where the item
            # has none (a file's "folder", "package" and "remoteItem").
            asked = params.get("$select", [""])[0]
            if asked:
                record = {name: record.get(name) for name in asked.split(",")}
            return js(200, record)
        if tail == [] and method == "PATCH":
            item = graph.items[item_id]
            name = json.loads(body or b"{}").get("name", item["name"])
            if graph_name_refusal(name):
                return graph_name_refusal(name)
            taken = graph.child(item["parent"], name)
            if taken is not None and taken is not item:
                return js(409, {"error": {"code": "nameAlreadyExists", "message": "Name already exists"}})
            item["name"] = name
            return js(200, graph.graph_record(item))
        if tail == ["copy"] and method == "POST":
            return graph_copy_start(graph, item_id, params, json.loads(body or b"{}"))
        if tail == ["content"] and method == "GET":
            return 200, graph.items[item_id]["content"], {"Content-Type": "application/octet-stream"}
        if tail == ["content"] and method == "PUT":
            item = graph.items[item_id]
            refused = graph_precondition(item, headers)
            if refused:
                return refused
            item["content"], item["modified"] = body, now_text()
            return js(200, graph.graph_record(item))
        if tail == [] and method == "DELETE":
            if item_id in graph.items:
                refused = graph_precondition(graph.items[item_id], headers)
                if refused:
                    return refused
            graph.remove(item_id)
            return 204, b"", {}
        return None
    if path.startswith("/monitor/copy-") and method == "GET":
        return graph_copy_monitor(path[len("/monitor/copy-"):])
    # Dropbox
    if path.startswith("/2/files/"):
        call = path[len("/2/files/"):]
        argument = json.loads(headers.get("Dropbox-API-Arg") or body or b"{}") if call in ("upload", "download") \
            else json.loads(body or b"{}")
        def conflict(tag):
            return js(409, {"error_summary": tag + "/..", "error": {".tag": tag}})
        if call == "list_folder":
            folder = dropbox.by_path(argument.get("path", ""))
            if folder is None:
                return conflict("path")
            entries = [dropbox.dropbox_record(i) for i in dropbox.children(folder["id"])]
            return js(200, {"entries": entries, "cursor": "end", "has_more": False})
        if call == "list_folder/continue":
            return js(200, {"entries": [], "cursor": "end", "has_more": False})
        if call == "get_metadata":
            item = dropbox.by_path(argument.get("path", ""))
            return conflict("path") if item is None or item["id"] == "root" else js(200, dropbox.dropbox_record(item))
        if call in ("create_folder_v2", "upload"):
            target = argument["path"]
            head, _, name = target.rstrip("/").rpartition("/")
            parent = dropbox.by_path(head)
            if parent is None or not name:
                return conflict("path")
            existing = dropbox.child(parent["id"], name)
            if call == "create_folder_v2":
                if existing is not None and argument.get("autorename"):
                    name = dropbox.free_name(parent["id"], name, "%s (%d)")
                elif existing is not None:
                    return conflict("path")
                return js(200, {"metadata": dropbox.dropbox_record(dropbox.add(parent["id"], name, True))})
            return js(*dropbox_commit(parent, name, argument, body))
        if call in ("move_v2", "copy_v2"):
            item = dropbox.by_path(argument.get("from_path", ""))
            head, _, name = argument.get("to_path", "").rstrip("/").rpartition("/")
            parent = dropbox.by_path(head)
            if item is None or item["id"] == "root":
                return conflict("from_lookup")
            if parent is None or not name:
                return conflict("to")
            existing = dropbox.child(parent["id"], name)
            if existing is not None and existing is not item:
                if not argument.get("autorename"):
                    return conflict("to")
                name = dropbox.free_name(parent["id"], name, "%s (%d)")
            if call == "copy_v2":
                return js(200, {"metadata": dropbox.dropbox_record(dropbox.duplicate(item, parent["id"], name))})
            item["name"], item["parent"] = name, parent["id"]
            return js(200, {"metadata": dropbox.dropbox_record(item)})
        if call == "download":
            item = dropbox.by_path(argument.get("path", ""))
            if item is None or item["folder"]:
                return conflict("path")
            if item.get("paper"):
                return conflict("unsupported_file")
            return 200, item["content"], {"Content-Type": "application/octet-stream",
                                          "Dropbox-API-Result": json.dumps(dropbox.dropbox_record(item))}
        if call == "delete_v2":
            item = dropbox.by_path(argument.get("path", ""))
            if item is None or item["id"] == "root":
                return conflict("path_lookup")
            # parent_rev: deleted only while the file is that rev (the field takes no folder).
            if "parent_rev" in argument and (item["folder"] or argument["parent_rev"] != dropbox_rev(item)):
                return js(409, {"error_summary": "path_lookup/not_found/..",
                                "error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})
            record = dropbox.dropbox_record(item)
            dropbox.remove(item["id"])
            return js(200, {"metadata": record})
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def base(self):
        host, port = self.server.server_address[:2]
        return "%s://127.0.0.1:%d" % ("https" if tls_context else "http", port)

    def send(self, status, body=b"", headers=None, content_type="application/json", pace=None):
        if pace and pace.get("answer_delay"):
            time.sleep(pace["answer_delay"])
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value.replace("{base}", self.base()))
        if content_type and not any(k.lower() == "content-type" for k in (headers or {})):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        rate = pace.get("write_rate") if pace else None
        if not rate:
            self.wfile.write(body)
            return
        began = time.monotonic()
        for offset in range(0, len(body), 16384):
            self.wfile.write(body[offset:offset + 16384])
            self.wfile.flush()
            ahead = (offset + 16384) / rate - (time.monotonic() - began)
            if ahead > 0:
                time.sleep(ahead)

    SMALL_BODY = 1 << 20

    def handle_one_request(self):
        # A client that stops a transfer closes its connection mid-request: that is no fault here.
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def read_body(self, rule_for_headers, sink=None):
        """Reads the request body in pieces: its size, digest and (when small) its bytes; `sink` (a
        digest) takes in every piece too."""
        length = int(self.headers.get("Content-Length") or 0)
        digest = hashlib.sha256()
        kept = bytearray()
        done = 0
        rate = rule_for_headers.get("read_rate") if rule_for_headers else None
        drop = rule_for_headers.get("drop_request_after") if rule_for_headers else None
        started = time.monotonic()
        while done < length:
            piece = self.rfile.read(min(65536, length - done))
            if not piece:
                break
            digest.update(piece)
            if sink is not None:
                sink.update(piece)
            if done < self.SMALL_BODY:
                kept += piece[: self.SMALL_BODY - done]
            done += len(piece)
            if drop is not None and done >= drop:
                return done, digest.hexdigest(), bytes(kept), True
            if rate:
                ahead = done / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        return done, digest.hexdigest(), bytes(kept), False

    def find_rule(self, parsed, body_text, consume):
        for candidate in rules:
            if candidate.get("method", self.command) != self.command or candidate["path"] != parsed.path:
                continue
            if candidate.get("query_contains") and candidate["query_contains"] not in urllib.parse.unquote(parsed.query):
                continue
            if candidate.get("body_contains") and (body_text is None or candidate["body_contains"] not in body_text):
                continue
            wanted = candidate.get("header_contains")
            if wanted and not any(wanted[0].lower() == k.lower() and wanted[1] in v for k, v in self.headers.items()):
                continue
            if candidate.get("times", 1) <= 0:
                continue
            if consume and "times" in candidate:
                candidate["times"] -= 1
            return candidate
        return None

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/_control/"):
            length = int(self.headers.get("Content-Length") or 0)
            return self.control(parsed.path, self.rfile.read(length) if length else b"")
        with lock:
            # Pacing and dropping of the request body come from the rule the headers point at.
            early = self.find_rule(parsed, None, False)
        if early is not None and "answer_after" in early:
            return self.answer_early(parsed, early)
        if early is not None and "interim_split_after" in early:
            return self.answer_after_split_interim(parsed, early)
        with lock:
            # Bytes sent to an upload session from where it stands go into its digest as they come.
            sink = session_sink(self.command, parsed.path, parsed.query, self.headers) \
                if early is None or early.get("pace_only") else None
        size, digest, kept, dropped = self.read_body(early, sink)
        # A client that went away before its whole body arrived gets no answer, and its request uses
        # up no counted rule.
        dropped = dropped or size < int(self.headers.get("Content-Length") or 0)
        entry = {"method": self.command, "path": parsed.path, "query": parsed.query,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": kept.decode("utf-8", "replace") if size <= self.SMALL_BODY else "",
                 "body_size": size, "body_sha256": digest}
        with lock:
            log.append(entry)
            rule = self.find_rule(parsed, entry["body"], not dropped)
        if dropped:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        pace = None
        if rule is not None and rule.get("pace_only"):
            pace, rule = rule, None
        if rule is None and self.command == "GET" and parsed.path in AUTHORIZE_PATHS:
            return self.authorize(parsed.query)
        if rule is None and dropbox is not None:
            try:
                argument = json.loads(entry["body"] or "null") or {}
            except ValueError:
                argument = {}
            with lock:
                answer = dropbox_answer(parsed.path, argument)
            if answer is not None:
                return self.send(answer[0], json.dumps(answer[1]).encode(), pace=pace)
        if rule is None and self.command == "POST":
            form = dict(urllib.parse.parse_qsl(entry["body"]))
            with lock:
                # Refreshes are the stateful drives' (a test of rules scripts its own answers).
                answer = None if parsed.path in TOKEN_PATHS and form.get("grant_type") == "refresh_token" and \
                    drives is None else token_grant(form) if parsed.path in TOKEN_PATHS else \
                    token_revocation(parsed.path, self.headers, form)
            if answer is not None:
                return self.send(answer[0], json.dumps(answer[1]).encode())
        if rule is None and drives is not None:
            with lock:
                refusal = token_refusal(parsed.path, self.headers, parsed.query)
            if refusal is not None:
                return self.send(refusal[0], json.dumps(refusal[1]).encode())
            with lock:
                answer = simple_upload_refusal(self.command, parsed.path, parsed.query, self.headers, kept, size) \
                    or drive_resumable_answer(self.command, parsed.path, parsed.query, self.headers, kept, size,
                                              sink) \
                    or graph_session_answer(*graph_route(drives["onedrive"], urllib.parse.unquote(parsed.path)),
                                            self.command,
                                            parsed.query, self.headers, kept, size, sink) \
                    or dropbox_session_answer(parsed.path, self.headers, kept, size, sink) \
                    or stateful_answer(self.command, parsed.path, parsed.query, self.headers, kept)
            if answer is not None:
                status, payload, headers = answer
                headers = {k: v.replace("{base}", self.base()) for k, v in headers.items()}
                if "Content-Type" not in headers:  # a JSON answer may hand out an address of this server
                    payload = payload.replace(b"{base}", self.base().encode())
                return self.send(status, payload, headers, None if "Content-Type" in headers else "application/json",
                                 pace)
        if rule is None:
            return self.send(404, b'{"error":{"message":"no scripted answer"}}')
        status = rule.get("status", 200)
        headers = rule.get("headers", {})
        if "body_size" in rule:
            return self.send_pattern(rule, status, headers)
        if rule.get("drop_mid_body"):
            self.send_response(status)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'{"files": [')
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "generate" in rule:
            payload = json.dumps(generated_page(rule["generate"], parsed.query)).encode()
        elif "json" in rule:
            payload = json.dumps(rule["json"]).replace("{base}", self.base()).encode()
        elif "body_hex" in rule:
            payload = bytes.fromhex(rule["body_hex"])
        else:
            payload = rule.get("body", "").replace("{base}", self.base()).encode()
        if rule.get("chunked"):
            return self.send_chunked(status, payload, headers)
        if rule.get("endless_chunk_line"):
            return self.send_endless_chunk_line(status, entry)
        self.send(status, payload, headers, None if "body" in rule else "application/json")

    def send_endless_chunk_line(self, status, entry):
        """A chunked answer whose first chunk-size line never ends: digits until the client goes (at
        most 64 MiB of them); the log entry then gets how many the connection took ("answer_sent")."""
        self.send_response(status)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sent = 0
        piece = b"0" * 65536
        try:
            while sent < 64 * 1024 * 1024:
                self.wfile.write(piece)
                sent += len(piece)
        except (ConnectionResetError, BrokenPipeError):
            pass
        with lock:
            entry["answer_sent"] = sent
        self.close_connection = True

    def send_chunked(self, status, payload, headers):
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value.replace("{base}", self.base()))
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for offset in range(0, len(payload), 7):
            piece = payload[offset:offset + 7]
            self.wfile.write(b"%x%s\r\n%s\r\n" % (len(piece), b";piece=1" if offset == 0 else b"", piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\nX-Checked: yes\r\n\r\n")
        self.wfile.flush()

    def answer_early(self, parsed, rule):
        """Answers after rule["answer_after"] body bytes, then reads the rest the client sends."""
        with lock:
            self.find_rule(parsed, None, True)
        length = int(self.headers.get("Content-Length") or 0)
        digest = hashlib.sha256()
        done = 0

        def read_until(limit, rate):
            nonlocal done
            started, base = time.monotonic(), done
            while done < limit:
                try:
                    piece = self.rfile.read1(min(65536, limit - done))
                except (ConnectionResetError, BrokenPipeError):
                    return
                if not piece:
                    return
                digest.update(piece)
                done += len(piece)
                if rate:
                    ahead = (done - base) / rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)

        read_until(min(rule["answer_after"], length), None)
        payload = json.dumps(rule.get("json", {})).encode()
        try:
            self.send_response(rule.get("status", 413))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
        except (ConnectionResetError, BrokenPipeError):
            pass
        read_until(length, rule.get("read_rate"))
        entry = {"method": self.command, "path": parsed.path, "query": parsed.query,
                 "headers": {k: v for k, v in self.headers.items()}, "body": "", "body_size": done,
                 "body_sha256": digest.hexdigest(), "answered_after": min(rule["answer_after"], length)}
        with lock:
            log.append(entry)
        self.close_connection = True

    def answer_after_split_interim(self, parsed, rule):
        """A 100 Continue split over two writes in the middle of the request body (see the module's
        text); the request is logged with the body bytes that arrived."""
        with lock:
            self.find_rule(parsed, None, True)
        length = int(self.headers.get("Content-Length") or 0)
        digest = hashlib.sha256()
        done = 0

        def read_piece():
            # read1 of more than the buffer holds empties it, so that select() below tells the truth.
            nonlocal done
            try:
                piece = self.rfile.read1(65536)
            except (ConnectionResetError, BrokenPipeError):
                return False
            digest.update(piece)
            done += len(piece)
            return bool(piece)

        while done < min(rule["interim_split_after"], length) and read_piece():
            pass
        try:
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n")
            self.wfile.flush()
            while done < length and select.select([self.connection], [], [], 0.5)[0] and read_piece():
                pass
            self.wfile.write(b"\r\n")
            self.wfile.flush()
        except (ConnectionResetError, BrokenPipeError):
            pass
        while done < length and read_piece():
            pass
        entry = {"method": self.command, "path": parsed.path, "query": parsed.query,
                 "headers": {k: v for k, v in self.headers.items()}, "body": "", "body_size": done,
                 "body_sha256": digest.hexdigest()}
        with lock:
            log.append(entry)
        if done < length:
            self.close_connection = True
            return
        self.send(rule.get("status", 200), json.dumps(rule.get("json", {})).encode())

    def authorize(self, query):
        params = dict(urllib.parse.parse_qsl(query))
        redirect = params.get("redirect_uri", "")
        refusal = redirect_refusal(urllib.parse.urlsplit(self.path).path, redirect)
        if refusal is not None:
            return self.send(400, refusal[0], None, refusal[1])
        with lock:
            answer = dict(authorize_answer)
            if "code" in answer:
                client = params.get("client_id")
                # Google: a refresh token for the first consent, and later only when consent is asked again.
                refresh = urllib.parse.urlsplit(self.path).path != "/o/oauth2/v2/auth" or \
                    client not in google_consents or "consent" in params.get("prompt", "").split(" ")
                if urllib.parse.urlsplit(self.path).path == "/o/oauth2/v2/auth":
                    google_consents.add(client)
                issued_codes[answer["code"]] = {"redirect_uri": redirect, "client_id": client,
                                                "code_challenge": params.get("code_challenge"), "refresh": refresh}
        answer["state"] = params.get("state", "")
        location = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(answer)
        self.send(302, b"", {"Location": location}, None)

    def send_pattern(self, rule, status, headers):
        total = rule["body_size"]
        start = 0
        wanted = self.headers.get("Range", "")
        if rule.get("ranges") and wanted.startswith("bytes=") and wanted.endswith("-") and status == 200:
            start = min(int(wanted[6:-1]), total)
            status = 206
            headers = dict(headers, **{"Content-Range": "bytes %d-%d/%d" % (start, total - 1, total)})
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value.replace("{base}", self.base()))
        self.send_header("Content-Type", "application/octet-stream")
        if rule.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(total - start))
        self.end_headers()
        pattern = bytes(i % 251 for i in range(251 * 261))  # 65,511 bytes, a whole number of periods
        drop = rule.get("drop_after")
        rate = rule.get("write_rate")
        began = time.monotonic()
        offset, sent = start, 0
        while offset < total:
            piece = min(len(pattern), total - offset)
            if drop is not None:
                piece = min(piece, drop - sent)
            if piece <= 0:
                break
            phase = offset % 251
            self.wfile.write((pattern[phase:] + pattern[:phase])[:piece])
            offset += piece
            sent += piece
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)
        self.wfile.flush()
        if drop is not None and offset < total:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def control(self, path, body):
        global rules, log, dropbox, authorize_answer, drives, copy_steps, registered_redirects, token_lifetime
        with lock:
            if path in ("/_control/tokens", "/_control/expire"):
                return self.send(200, token_control(path, json.loads(body or b"{}")))
            if path == "/_control/redirects":
                registered_redirects = json.loads(body)
                return self.send(200, b"{}")
            if path == "/_control/authorize":
                authorize_answer = json.loads(body)
                return self.send(200, b"{}")
            if path == "/_control/dropbox":
                if self.command == "POST":
                    dropbox = dict(json.loads(body)["items"])
                return self.send(200, json.dumps(dropbox or {}).encode())
            if path == "/_control/state":
                drives = {name: Drive(name) for name in ("gdrive", "onedrive", "dropbox")} \
                    if json.loads(body or b"{}").get("enabled", True) else None
                return self.send(200, b"{}")
            if path == "/_control/sessions":
                # The Dropbox upload sessions open now are past the seven days the service keeps one.
                for session in dropbox_sessions.values():
                    session["expired"] = True
                return self.send(200, b"{}")
            if path == "/_control/limits":
                single_request_limits.update(json.loads(body))
                return self.send(200, json.dumps(single_request_limits).encode())
            if path == "/_control/copysteps":
                copy_steps = json.loads(body)["steps"]
                for service in (drives or {}).values():
                    for job in service.copy_jobs.values():
                        job["left"] = copy_steps if job["done"] is None else 0
                return self.send(200, b"{}")
            if path == "/_control/put":
                request = json.loads(body)
                content = request.get("content", "")
                content = base64.b64decode(request["content_base64"]) if "content_base64" in request \
                    else content.encode()
                item_id = placed_special(request, content)
                if item_id is None:
                    item_id = drives[request["service"]].place(request["path"], content, request.get("folder", False),
                                                              request.get("modified"))
                if request.get("owner"):
                    # Another person's item the user can reach (Drive: "ownedByMe" false).
                    drives[request["service"]].items[item_id]["owner"] = request["owner"]
                return self.send(200, json.dumps({"id": item_id}).encode())
            if path == "/_control/move":
                # Renames or moves an item of a drive, as its user would on the service's website.
                request = json.loads(body)
                service = drives[request["service"]]
                item_id = service.placed(request["path"])
                head, _, name = request["to"].strip("/").rpartition("/")
                service.items[item_id].update(name=name, parent=service.place(head, folder=True) if head else "root")
                return self.send(200, json.dumps({"id": item_id}).encode())
            if path == "/_control/trash":
                # Puts a Google Drive item into the trash: it leaves listings, and files.get says so.
                request = json.loads(body)
                drives["gdrive"].items[drives["gdrive"].placed(request["path"])]["trashed"] = True
                return self.send(200, b"{}")
            if path.startswith("/_control/tree"):
                service = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("service", ["gdrive"])[0]
                return self.send(200, json.dumps(drives[service].tree() if drives else {}).encode())
            if path == "/_control/script":
                rules.extend(json.loads(body)["rules"])
                return self.send(200, b"{}")
            if path == "/_control/reset":
                rules, log, dropbox, copy_steps = [], [], None, 0
                drive_sessions.clear()
                graph_sessions.clear()
                google_consents.clear()
                dropbox_sessions.clear()
                single_request_limits.update(DEFAULT_LIMITS)
                authorize_answer = {"code": "fake-code"}
                registered_redirects = {}
                token_lifetime = 3600
                token_forget_expiries()
                return self.send(200, b"{}")
            if path == "/_control/log":
                return self.send(200, json.dumps(log).encode())
        self.send(404, b"{}")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


def placed_special(request, content):
    """The items /_control/put places besides plain files and folders: another item of a name the
    folder holds already ("another": true, as Google Drive allows), a Drive shortcut ("shortcut_to":
    the target's path, a folder's ending in "/"), an item another user shares with the user of
    OneDrive ("shared": true; its top folder becomes a link in the user's drive, at the top or in the
    folder "link_in"), a OneDrive package
    ("package": its type, "oneNote"), a Google Workspace file ("workspace": its type, "spreadsheet",
    "form"...; its "content" is what its export answers, for the types Drive exports), a Dropbox Paper
    document ("paper": true; listed with is_downloadable false, its download refused as
    unsupported_file). None for a plain item."""
    service = request["service"]
    if request.get("another"):
        # A second item of a name the folder holds already, which Google Drive allows.
        own = drives[service]
        head, _, name = request["path"].strip("/").rpartition("/")
        return own.add(own.place(head, folder=True) if head else "root", name, request.get("folder", False), content,
                       request.get("modified"))["id"]
    if service == "gdrive" and "shortcut_to" in request:
        return drives["gdrive"].place_shortcut(request["path"], request["shortcut_to"])
    if service == "onedrive" and request.get("shared"):
        return place_shared(request["path"], content, request.get("folder", False), request.get("link_in", ""))
    if service == "gdrive" and request.get("workspace"):
        own = drives["gdrive"]
        head, _, name = request["path"].strip("/").rpartition("/")
        item = own.add(own.place(head, folder=True) if head else "root", name, False, content, request.get("modified"))
        item["workspace"] = request["workspace"]
        return item["id"]
    if service == "dropbox" and request.get("paper"):
        own = drives["dropbox"]
        head, _, name = request["path"].strip("/").rpartition("/")
        item = own.add(own.place(head, folder=True) if head else "root", name, False, content, request.get("modified"))
        item["paper"] = True
        return item["id"]
    if service == "onedrive" and request.get("package"):
        own = drives["onedrive"]
        head, _, name = request["path"].strip("/").rpartition("/")
        item = own.add(own.place(head, folder=True) if head else "root", name, False)
        item["package"] = request["package"]
        return item["id"]
    return None


def main():
    global tls_context
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(sys.argv[2], sys.argv[3])
        # The handshake happens on the connection's own thread, at its first read.
        server.socket = tls_context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    # The test program holds our stdin; when it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
