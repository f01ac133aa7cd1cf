// Test support: python3-aiosmtpd on 127.0.0.1 storing every message in a
// Maildir of its own, and python3 to read the stored messages back.
#pragma once

#include <string>

#include "protocols/testpeers.h"
#include "testing/python.h"

namespace smtppeer {

struct Aiosmtpd {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    bool Start() {
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            return testpeers::Spawn({testsupport::kPython3, "-m", "aiosmtpd", "-n", "-l",
                                     "127.0.0.1:" + std::to_string(p), "-c",
                                     "aiosmtpd.handlers.Mailbox", dir.File("Maildir")},
                                    dir.File("out"));
        });
        return pid > 0;
    }
    // Every stored message, oldest first, as python's email package reads
    // it: the headers named, then "--", then the body, then "==".
    std::string Messages(
        const std::string &headers = "From,To,Cc,Bcc,Subject,X-MailFrom,X-RcptTo") const {
        return testsupport::RunPythonWithArguments(
            "import sys, os, email\n"
            "d = os.path.join(sys.argv[1], 'new')\n"
            "names = sorted(os.listdir(d), key=lambda n: os.stat(os.path.join(d, n)).st_mtime_ns) "
            "if os.path.isdir(d) else []\n"
            "for n in names:\n"
            "    m = email.message_from_bytes(open(os.path.join(d, n), 'rb').read())\n"
            "    for h in sys.argv[2].split(','):\n"
            "        if m[h] is not None: print(h + ': ' + m[h])\n"
            "    print('--')\n"
            "    sys.stdout.write(m.get_payload())\n"
            "    print('==')\n",
            testsupport::ShellQuote(dir.File("Maildir")) + " " + testsupport::ShellQuote(headers));
    }
    int Count() const {
        std::string out = testsupport::RunPythonWithArguments(
            "import sys, os\nd = os.path.join(sys.argv[1], 'new')\nprint(len(os.listdir(d)) if "
            "os.path.isdir(d) else 0)\n",
            testsupport::ShellQuote(dir.File("Maildir")));
        return atoi(out.c_str());
    }
    std::string Raw(const std::string &header) const { return Messages(header); }
    ~Aiosmtpd() { testpeers::Stop(pid); }
};

}  // namespace smtppeer
