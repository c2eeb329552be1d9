#!/usr/bin/env python3
"""A small bot of a shared "Kivo Apps" folder, for the activity end-to-end test.

    bot.py ROOT connect NAME
    bot.py ROOT write NAME RELPATH CELL VALUE

`connect` records the bot in the folder's activity file. `write` records a
write event for RELPATH and then rewrites that workbook with CELL set to
VALUE (openpyxl), replacing the file in one rename as a careful bot does.
"""

import datetime
import json
import os
import sys
import tempfile

import openpyxl

ACTIVITY = ".kivo-apps-activity.json"


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def load(root):
    try:
        with open(os.path.join(root, ACTIVITY), encoding="utf-8") as f:
            data = json.load(f)
        if data.get("v") == 1:
            return data
    except (OSError, ValueError):
        pass
    return {"v": 1, "bots": [], "events": []}


def save(root, data):
    data["updated"] = now_text()
    fd, tmp = tempfile.mkstemp(dir=root, prefix=".activity-")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2)
    os.replace(tmp, os.path.join(root, ACTIVITY))


def seen(data, name):
    data["bots"] = [b for b in data["bots"] if b.get("name") != name]
    data["bots"].append({"id": name.lower(), "name": name, "owner": "e2e", "lastSeen": now_text()})


def main(argv):
    root, command, name = argv[1], argv[2], argv[3]
    data = load(root)
    seen(data, name)
    if command == "connect":
        data["events"].append({"ts": now_text(), "bot": name, "kind": "connect"})
        save(root, data)
    elif command == "write":
        rel, cell, value = argv[4], argv[5], argv[6]
        data["events"].append({"ts": now_text(), "bot": name, "kind": "write", "file": rel,
                               "summary": f"Set {cell}", "tool": "openpyxl"})
        save(root, data)
        path = os.path.join(root, *rel.split("/"))
        book = openpyxl.load_workbook(path)
        book.active[cell] = int(value) if value.lstrip("-").isdigit() else value
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".bot-", suffix=".xlsx")
        os.close(fd)
        book.save(tmp)
        os.replace(tmp, path)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
