#!/usr/bin/env python3
"""One line for a preset from CTest's JUnit files (one or more):

  default: 52 passed, 0 failed, 13 skipped (13 needs mount namespaces, refused to uid 1234 ...)

A skipped test printed "SKIP: <reason>" (tests/lib/orvixtest.py); the
reasons are counted. Exit status 1 when a test failed or none ran."""

import collections
import re
import sys
import xml.etree.ElementTree as ET

preset, paths = sys.argv[1], sys.argv[2:]
cases = []
for path in paths:
    try:
        cases += list(ET.parse(path).getroot().iter("testcase"))
    except (OSError, ET.ParseError) as e:
        print("%s: no test results (%s)" % (preset, e))
        sys.exit(1)
passed, failed, reasons = 0, [], collections.Counter()
for case in cases:
    status = case.get("status", "")
    if status == "run":
        passed += 1
    elif status in ("notrun", "disabled") or case.find("skipped") is not None:
        out = case.findtext("system-out") or ""
        m = re.search(r"^SKIP: (.*)$", out, re.M)
        reasons[m.group(1).strip() if m else "no reason given"] += 1
    else:
        failed.append(case.get("name", "?"))
skipped = sum(reasons.values())
line = "%s: %d passed, %d failed, %d skipped" % (preset, passed, len(failed), skipped)
if reasons:
    line += " (" + "; ".join("%d %s" % (n, why) for why, n in reasons.most_common()) + ")"
if failed:
    line += "; failed: " + ", ".join(failed)
print(line)
sys.exit(1 if failed or passed == 0 else 0)
