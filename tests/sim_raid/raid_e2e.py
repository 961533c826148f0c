"""The staged orvix-app against the staged simulated service with the sample
scenario: the reports show the sample's devices, and LDs created through the
tool appear in the LD report and go again when deleted."""

import os
import subprocess
import tempfile

import orvixtest

NOSLEEP = os.environ.get("SIM_RAID_NOSLEEP", "")
SCENARIO = orvixtest.source_path("examples", "sim-bmc.json")


def start_service(tmp):
    sock = os.path.join(tmp, "orvix.sock")
    args = ["--socket", sock, "--state", os.path.join(tmp, "state"), "--scenario", SCENARIO,
            "--journal", os.path.join(tmp, "journal")]
    proc = orvixtest.start_simd(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return proc, sock


def main():
    r = orvixtest.Results()
    with tempfile.TemporaryDirectory() as tmp:
        proc, sock = start_service(tmp)
        env = dict(os.environ, ORVIX_SOCKET=sock)

        def app(*args):
            out = orvixtest.run([orvixtest.stage_path("bin", "orvix-app")] + list(args),
                                preload=[NOSLEEP], env=env)
            r.equal("exit status of %s" % " ".join(args), out.returncode, 0)
            return out.stdout.decode("utf-8", "replace")

        def has(name, text, lines):
            for line in lines:
                r.check("%s shows %r" % (name, line), line in text, text)

        try:
            pd = app("-v", "2", "--getPhyDrvInfo", "0")
            has("Microsemi PD report", pd, [
                "      RAID Controller's Physical Device count 8\n",
                "\n Physical Device ( ID : 7 )\n",
                "\tProduct ID                : SIM-SAS-1T92\n",
                "\tInterface Type            : NVMe\n",
                "\tInterface Type            : SATA\n",
                "\tDevice Speed              : 12Gb/S\n",
                "\tSize                      : 1831420 MB\n",
                "\tPower State               : Power State Transition\n",
                "\tType                      : SSD\n",
                "\tState                     : JBOD\n",
                "\tState                     : UNCONFIGURED BAD\n",
                "\tUsage Info                : HBA Drive\n",
                "\tUsage Info                : Auto-Replace Spare\n",
                "\tArray Number              : 0\n",
                "\tArray Number              : Does not exist\n",
            ])
            bpd = app("-v", "1", "--getPhyDrvInfo", "0")
            has("Broadcom PD report", bpd, [
                "      RAID Controller's Physical Device count 7\n",
                "\tState                     : FAILED\n",
                "\tState                     : HOT SPARE\n",
                "\tLink Speed                : 1.5Gb/s\n",
            ])
            r.check("Broadcom PD report has no Microsemi lines", "Usage Info" not in bpd, bpd)

            # Broadcom: create a mirror of the two free SSDs, see it, delete it.
            count1 = "      RAID Controller's Logical Device count 1\n"
            has("LD report before", app("-v", "1", "--getLogDrvInfo", "0"), [count1])
            made = app("-v", "1", "--createLogicalDev", "0", "-prl", "1", "-ss", "7",
                       "-pdc", "2", "-pdid", "10", "11")
            r.equal("create", made, "Create Logical Device success\n")
            ld = app("-v", "1", "--getLogDrvInfo", "0")
            has("LD report after create", ld, [
                "      RAID Controller's Logical Device count 2\n",
                "\n Logical Device ( ID : 1 )\n",
                "\tLogical Device Name        : test\n",
                "\tType                       : RAID 1\n",
                "\tState                      : OPTIMAL\n",
                "\tSize                       : 915715 MB\n",
                "\t\tElement ID         : 10\n",
                "\t\tElement ID         : 11\n",
            ])
            r.equal("create on taken PDs",
                    app("-v", "1", "--createLogicalDev", "0", "-pdc", "1", "-pdid", "10"),
                    "Create Logical Device failure\n")
            r.equal("delete", app("-v", "1", "--deleteLogicalDev", "0", "-ld", "1"),
                    "Delete Logical Device success\n")
            ld = app("-v", "1", "--getLogDrvInfo", "0")
            has("LD report after delete", ld, [count1])
            r.check("deleted LD is gone", "( ID : 1 )" not in ld, ld)
            r.equal("delete again", app("-v", "1", "--deleteLogicalDev", "0", "-ld", "1"),
                    "Delete Logical Device failure\n")

            # Microsemi: a new LD brings its own array, which goes with it.
            made = app("-v", "2", "--createLogicalDev", "0", "-prl", "1", "-pdc", "2",
                       "-pdid", "4", "5")
            r.equal("Microsemi create", made, "Create Logical Device success\n")
            has("array report after create", app("--getCtrlArray", "0"), [
                "      RAID Controller's Array count 2\n",
                "\n Array ( ID : 1 )\n",
                "\t\tPD ID       : 4\n",
                "\t\tLD ID       : 2\n",
            ])
            r.equal("Microsemi delete", app("-v", "2", "--deleteLogicalDev", "0", "-ld", "2"),
                    "Delete Logical Device success\n")
            has("array report after delete", app("--getCtrlArray", "0"),
                ["      RAID Controller's Array count 1\n"])

            # Properties are kept between runs.
            r.equal("set properties",
                    app("--manageCtrlProperties", "0", "-op", "1", "-d", "3", "1", "1", "50"), "")
            has("properties", app("--manageCtrlProperties", "0", "-op", "0"), [
                "\tController Rebuild Priority     : High Priority\n",
                "\tInconsistency repair policy     : IRP Disabled\n",
                "\tSpar Activation Mode            : Type Predictive\n",
                "\tRead Cache Ratio                : 50 percentage\n",
            ])
            r.equal("array operation on a taken PD",
                    app("--manageArray", "0", "-op", "1", "-an", "0", "-pdc", "1", "-pdid", "6"),
                    "manage Logical Device failure\n")
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    r.finish()


if __name__ == "__main__":
    main()
