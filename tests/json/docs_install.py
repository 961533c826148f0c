"""The Documentation install component: the man pages and the bash completion land
under share/, the pages format without a warning, and the completion offers
what a user of each position expects."""

import os
import shutil
import subprocess
import sys
import tempfile

import orvixtest as t

R = t.Results()
top = tempfile.mkdtemp(prefix="orvix docs ")
prefix = os.path.join(top, "pre fix")
try:
    proc = subprocess.run([os.environ["CMAKE_COMMAND"], "--install", t.BUILD, "--component", "Documentation",
                           "--prefix", prefix], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    R.equal("docs component installs", proc.returncode, 0)
    pages = ["orvix-app"] + (["orvix-simd"] if os.environ.get("ORVIX_PLATFORM") == "sim" else [])
    R.equal("man pages", sorted(os.listdir(os.path.join(prefix, "share", "man", "man1"))),
            sorted(p + ".1" for p in pages))
    for page in pages:
        path = os.path.join(prefix, "share", "man", "man1", page + ".1")
        text = open(path).read()
        R.check(page + ": version filled in", "@ORVIX_VERSION@" not in text)
        fmt = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        R.equal(page + ": groff warnings", fmt.stderr, "")
    R.equal("page of orvix-app names its new options",
            [w for w in ("json", "help", "version", "ORVIX_APP_EXIT_STATUS", "ORVIX_APP_PROGRESS")
             if w not in open(os.path.join(prefix, "share", "man", "man1", "orvix-app.1")).read()],
            [])

    completion = os.path.join(prefix, "share", "bash-completion", "completions", "orvix-app")
    R.check("completion installed", os.path.isfile(completion))
    images = os.path.join(top, "img dir")
    os.mkdir(images)
    for name in ("bios.bin", "cpld.bin"):
        open(os.path.join(images, name), "wb").close()

    def complete(words):
        """COMPREPLY of the completion with the cursor on the last word."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                  'COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _orvix_app; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        out = subprocess.run(["bash", "--norc", "-c", script, "bash", completion] + words,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=images)
        return sorted(x for x in out.stdout.splitlines() if x)

    COMMANDS = ["--EnterFWUpdateMode", "--ExitFWUpdateMode", "--PrepareFirmwareUpdate",
                "--UploadFirmwareImage", "--StartFirmwareUpdate", "--VerifyFirmwareUpdate",
                "--activateFirmwareimage", "--FlashCompFWImage", "--SendNMCommand",
                "--getRAIDAdapterInfo", "--getPhyDrvInfo", "--getLogDrvInfo", "--getCtrlHealth",
                "--getBBUInfo", "--getCtrlArray", "--createLogicalDev", "--deleteLogicalDev",
                "--manageArray", "--manageCtrlProperties", "--managesSpare"]
    cases = [
        (["orvix-app", "--Ent"], ["--EnterFWUpdateMode"]),
        (["orvix-app", "--j"], ["--json"]),
        (["orvix-app", "--getP"], ["--getPhyDrvInfo"]),
        (["orvix-app", "-v", ""], ["1", "2"]),
        # After a command word, that command's options only, each once.
        (["orvix-app", "-v", "2", "--getPhyDrvInfo", "0", "-p"], []),
        (["orvix-app", "-v", "2", "--createLogicalDev", "0", "-"],
         ["-a", "-pc", "-pdc", "-pdid", "-prl", "-s", "-ss"]),
        (["orvix-app", "-v", "2", "--createLogicalDev", "0", "-prl", "5", "-p"],
         ["-pc", "-pdc", "-pdid"]),
        (["orvix-app", "-v", "2", "--createLogicalDev", "0", "-prl", ""], []),
        (["orvix-app", "-v", "2", "--createLogicalDev", ""], []),
        (["orvix-app", "-v", "2", "--createLogicalDev", "0", "--"], ["--json"]),
        (["orvix-app", "--json", "-v", "2", "--createLogicalDev", "0", "--"], []),
        (["orvix-app", "-v", "2", "--managesSpare", "0", "-op", "1", ""], ["-an", "-pd", "-t"]),
        (["orvix-app", "-v", "2", "--deleteLogicalDev", "0", "-ld", "1", "--createLogicalDev", "0",
          "-l"], []),
        (["orvix-app", "-v", "2", "--"], sorted(COMMANDS + ["--json", "--help", "--version"])),
        (["orvix-app", "-"], sorted(COMMANDS + ["--json", "--help", "-h", "--version", "-v"])),
        (["orvix-app", "--json", "-v", "1", "-"], sorted(COMMANDS + ["--help", "-h", "--version"])),
        (["orvix-app", "--UploadFirmwareImage", "1", "2", ""], ["bios.bin", "cpld.bin"]),
        (["orvix-app", "--FlashCompFWImage", "2", "0", "65536", "c"], ["cpld.bin"]),
        (["orvix-app", "--FlashCompFWImage", "2", "0", "b"], []),
        (["orvix-app", "--SendNMCommand", "2e", "-"], []),
    ]
    for words, want in cases:
        R.equal("completion of %r" % words, complete(words), want)
finally:
    shutil.rmtree(top, ignore_errors=True)
R.finish()
