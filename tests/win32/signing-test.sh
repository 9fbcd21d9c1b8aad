#!/usr/bin/env bash
# Authenticode signatures of the Windows packages: tests/win32/signing-test.sh
# (scripts/test-windows runs it last: it rebuilds the packages signed, then unsigned again).
#
#  1. a throwaway certificate authority, a code-signing certificate from it (a PKCS#12 file with a
#     password, and one without) and a time-stamp authority, made with openssl in a temporary folder;
#     the time stamps come from a local RFC 3161 server on loopback (openssl ts behind a small HTTP
#     server);
#  2. scripts/build --windows-installer --windows-msi --sign FILE.pfx, with QM_SIGN_PASSWORD and
#     QM_SIGN_TIMESTAMP_URL: osslsigncode verify -CAfile accepts the setup program, the MSI, the
#     program inside each, and the uninstaller the setup writes (installed under Wine), each with a
#     time stamp;
#  3. a certificate without a password and no QM_SIGN_TIMESTAMP_URL: signed, without a time stamp;
#  4. a wrong password: the build fails;
#  5. the default build again: nothing signed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/wine.sh
test_name=signing-test
source tests/win32/package-test-lib.sh
wine=$(wine_binary)

work=$(mktemp -d /tmp/qm-signing.XXXXXX)
prefix=$(mktemp -d /tmp/qm-signing-prefix.XXXXXX)
tsa_pid=""
cleanup() {
    [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true
    WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT
version=$(sed -n 's/^project(quillmarch VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
setup=build-win/Quillmarch-$version-setup.exe
msi=build-win/Quillmarch-$version-x64.msi

# ---- 1. certificates and a time-stamp authority ---------------------------------------------------
step "throwaway certificates (openssl) and a local time-stamp server"
cat >"$work/openssl.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Quillmarch Throwaway Test CA
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa_cert]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
default_tsa = local
[local]
dir = WORK
serial = $dir/tsa-serial
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
certs = $dir/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
sed -i "s|^dir = WORK|dir = $work|" "$work/openssl.cnf"
certificate() {   # NAME SUBJECT EXTENSIONS: NAME.key and NAME.pem, issued by the CA
    openssl req -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "/CN=$2" 2>/dev/null
    openssl x509 -req -in "$work/$1.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
        -out "$work/$1.pem" -extfile "$work/openssl.cnf" -extensions "$3" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
    -config "$work/openssl.cnf" -extensions ca 2>/dev/null
certificate signer "Quillmarch Test Signer" signer
certificate tsa "Quillmarch Test Time Stamps" tsa_cert
echo 01 >"$work/tsa-serial"
openssl pkcs12 -export -out "$work/signer.pfx" -inkey "$work/signer.key" -in "$work/signer.pem" -certfile "$work/ca.pem" \
    -passout pass:'pa55 word$' 2>/dev/null
openssl pkcs12 -export -out "$work/signer-open.pfx" -inkey "$work/signer.key" -in "$work/signer.pem" -certfile "$work/ca.pem" \
    -passout pass: 2>/dev/null
# The time-stamp server: each POSTed RFC 3161 request is answered by openssl ts -reply.
cat >"$work/tsa.py" <<'PY'
import http.server, os, subprocess, sys, tempfile
config, port_file = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "q"), "wb").write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", os.path.join(d, "q"),
                            "-out", os.path.join(d, "r")], check=True, capture_output=True)
            reply = open(os.path.join(d, "r"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        with open(port_file + ".count", "a") as f:
            f.write("1\n")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(port_file + ".tmp", "w").write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY
python3 "$work/tsa.py" "$work/openssl.cnf" "$work/tsa-port" &
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/tsa-port" ] && break; sleep 0.1; done
expect_true "the time-stamp server listens" test -s "$work/tsa-port"
tsa_url="http://127.0.0.1:$(cat "$work/tsa-port")/"

# verify FILE: osslsigncode's report, status 0 when the signature verifies against the throwaway CA.
verify() { osslsigncode verify -CAfile "$work/ca.pem" -TSA-CAfile "$work/ca.pem" -in "$1" 2>&1; }
expect_signed() {   # WHAT FILE TIMESTAMPED(yes|no)
    local report
    report=$(verify "$2") || fail "$1 ($2) does not verify:
$report"
    checks=$((checks + 1))
    grep -q "Subject: /CN=Quillmarch Test Signer" <<<"$report" || fail "$1 is not signed by the test signer:
$report"
    if [ "$3" = yes ]; then
        expect_true "$1 carries a verified time stamp" grep -q "^Timestamp Server Signature verification: ok" <<<"$report"
    else
        expect_true "$1 carries no time stamp" grep -q "^Timestamp is not available" <<<"$report"
    fi
}

# ---- 2. signed, with a password and a time stamp ---------------------------------------------------
step "scripts/build --windows-installer --windows-msi --sign (password, time stamp)"
QM_SIGN_PASSWORD='pa55 word$' QM_SIGN_TIMESTAMP_URL=$tsa_url \
    scripts/build --windows-installer --windows-msi --sign "$work/signer.pfx" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; fail "the signed build failed"; }
expect_true "the build keeps no password" bash -c "! grep -rq 'pa55 word' build-win/CMakeCache.txt build-win/build.ninja"
expect_signed "the setup program" "$setup" yes
expect_signed "the MSI" "$msi" yes
expect_signed "the program in the packages" build-win/installer/quillmarch.exe yes
mkdir -p "$work/msi"
(cd "$work/msi" && msiextract "$OLDPWD/$msi" >/dev/null)
expect_signed "the program inside the MSI" "$(find "$work/msi" -name quillmarch.exe)" yes

step "the signed setup installed under Wine: its program and its uninstaller"
use_fresh_wine_prefix "$prefix"
status=0
"$wine" "$setup" /S 2>/dev/null || status=$?
wineserver_wait
expect "the setup's status" "$status" 0
instdir_unix=$(unix_path "$(win cmd /c 'echo %LOCALAPPDATA%')\\Programs\\Quillmarch")
expect_signed "the installed program" "$instdir_unix/quillmarch.exe" yes
expect_signed "the uninstaller the setup wrote" "$instdir_unix/uninstall.exe" yes
status=0
"$wine" "$(win winepath -w "$instdir_unix/uninstall.exe")" /S 2>/dev/null || status=$?
wineserver_wait
expect "the signed uninstaller's status" "$status" 0
expect_true "the signed uninstaller removed the program" test ! -e "$instdir_unix/quillmarch.exe"

# ---- 3. no password, no time stamp --------------------------------------------------------------------
step "--sign with a certificate without a password, no time-stamp server"
before=$(wc -l <"$work/tsa-port.count")
scripts/build --windows-installer --windows-msi --sign "$work/signer-open.pfx" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; fail "the signed build without a password failed"; }
expect_signed "the setup program" "$setup" no
expect_signed "the MSI" "$msi" no
expect_signed "the program in the packages" build-win/installer/quillmarch.exe no
expect "no time stamp asked for" "$(wc -l <"$work/tsa-port.count")" "$before"

# ---- 4. a wrong password -------------------------------------------------------------------------------
step "--sign with a wrong password"
status=0
QM_SIGN_PASSWORD=wrong scripts/build --windows-installer --sign "$work/signer.pfx" >"$work/build.log" 2>&1 || status=$?
expect_true "the build fails (status $status)" test "$status" -ne 0
expect_true "and says why" grep -q "authenticode-sign: signing .* failed" "$work/build.log"

# ---- 5. unsigned again ----------------------------------------------------------------------------------
step "the default build: unsigned"
scripts/build --windows-installer --windows-msi >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "the unsigned build failed"; }
for file in "$setup" "$msi" build-win/installer/quillmarch.exe; do
    checks=$((checks + 1))
    if verify "$file" >"$work/report"; then fail "$file is still signed: $(cat "$work/report")"; fi
done

step ""
summary ""
