"""docs/orvix-app.schema.json as its users' validators read it: ajv in
strict draft 2020-12 mode and python3-jsonschema take the schema and every
example of docs/json.md, and refuse objects no command prints. Examples
shortened with "..." lose the elided items; one whose members are elided is
checked without the schema's "required" lists."""

import copy
import json
import os
import re
import shutil
import subprocess
import tempfile

import jsonschema

import orvixtest as t

R = t.Results()
SCHEMA_PATH = t.source_path("docs", "orvix-app.schema.json")
SCHEMA = json.load(open(SCHEMA_PATH))
OBJECT_WORDS = {"properties", "required", "additionalProperties", "patternProperties",
                "minProperties", "maxProperties", "propertyNames", "dependentRequired",
                "dependentSchemas", "unevaluatedProperties"}
ARRAY_WORDS = {"items", "prefixItems", "minItems", "maxItems", "contains", "uniqueItems",
               "unevaluatedItems"}
MAPS = {"properties", "$defs", "patternProperties", "dependentSchemas"}


def subschemas(node, path="#"):
    """(path, subschema) for every schema object below node."""
    if isinstance(node, list):
        for i, v in enumerate(node):
            yield from subschemas(v, "%s/%d" % (path, i))
    elif isinstance(node, dict):
        yield path, node
        for k, v in node.items():
            if k in MAPS:
                for name, sub in v.items():
                    yield from subschemas(sub, "%s/%s/%s" % (path, k, name))
            elif isinstance(v, (dict, list)) and k not in ("enum", "const", "required"):
                yield from subschemas(v, "%s/%s" % (path, k))


def without_required(node):
    if isinstance(node, dict):
        return {k: without_required(v) for k, v in node.items() if k != "required"}
    if isinstance(node, list):
        return [without_required(v) for v in node]
    return node


def examples(text):
    """(object, complete) for each example of the ```json blocks."""
    found = []
    for block in re.findall(r"^```json\n(.*?)^```", text, re.M | re.S):
        for chunk in re.split(r"\n(?=\{)", block.strip()):
            chunk = re.sub(r",\s*\.\.\.\s*\]", "]", chunk)
            complete = re.search(r",\s*\.\.\.\s*,", chunk) is None
            found.append((json.loads(re.sub(r",\s*\.\.\.\s*,", ",", chunk)), complete))
    return found


untyped = [p for p, s in subschemas(SCHEMA)
           if "type" not in s and s.keys() & (OBJECT_WORDS | ARRAY_WORDS)]
R.equal("every subschema that constrains an object or an array names its type", untyped, [])
jsonschema.Draft202012Validator.check_schema(SCHEMA)

docs = examples(open(t.source_path("docs", "json.md")).read())
R.check("docs/json.md has examples", len(docs) > 10, repr(len(docs)))


def example(of, **changes):
    o = copy.deepcopy(next(o for o, complete in docs if o["command"] == of and complete))
    for k, v in changes.items():
        if v is None:
            o.pop(k, None)
        else:
            o[k] = v
    return o


# Objects no command prints, each refused for its own reason.
REFUSED = [
    ("an unknown command", example("version", command="NoSuchCommand")),
    ("a failure without its error word", example("ExitFWUpdateMode", error=None)),
    ("a member of another command", example("EnterFWUpdateMode", pieces_sent=1)),
    ("a list report whose items are not an array", example("deleteLogicalDev", command="getPhyDrvInfo",
                                                           result=None, count=0, items={})),
    ("an ME data byte above 255", example("SendNMCommand", data=[256])),
    ("a command word that is not a string", example("version", command=["version"])),
]

STRICT = jsonschema.Draft202012Validator(SCHEMA)
RELAXED = jsonschema.Draft202012Validator(without_required(SCHEMA))
for o, complete in docs:
    errors = [e.message for e in (STRICT if complete else RELAXED).iter_errors(o)]
    R.equal("python3-jsonschema: example %s" % json.dumps(o)[:80], errors, [])
for name, o in REFUSED:
    R.check("python3-jsonschema refuses %s" % name, not STRICT.is_valid(o), json.dumps(o))

# Where scripts/install-deps.sh puts ajv-cli, else the one on PATH.
ajv = os.environ.get("ORVIX_AJV") or t.source_path("build", "tools", "node_modules", ".bin", "ajv")
if not os.path.exists(ajv):
    ajv = shutil.which("ajv")
if not ajv or shutil.which("node") is None:
    if R.failed:
        R.finish()
    t.skip("node or ajv-cli is missing (scripts/install-deps.sh installs them); "
           "python3-jsonschema passed")

work = tempfile.mkdtemp(prefix="orvix schema ")
try:
    def ajv_run(schema, objects):
        """valid or invalid for each object, as ajv says."""
        schema_path = os.path.join(work, "schema %d.json" % len(os.listdir(work)))
        with open(schema_path, "w") as f:
            json.dump(schema, f)
        argv = [ajv, "validate", "--spec=draft2020", "--strict=true", "-s", schema_path]
        names = []
        for i, o in enumerate(objects):
            names.append(os.path.join(work, "%s-%02d.json" % (os.path.basename(schema_path)[:-5], i)))
            with open(names[-1], "w") as f:
                json.dump(o, f)
            argv += ["-d", names[-1]]
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        said = {}
        for line in done.stdout.splitlines():
            for n in names:
                if line in (n + " valid", n + " invalid"):
                    said[n] = line[len(n) + 1:]
        R.check("ajv judged every file", len(said) == len(names), done.stdout[-3000:])
        return [said.get(n) for n in names], done.stdout

    done = subprocess.run([ajv, "compile", "--spec=draft2020", "--strict=true", "-s", SCHEMA_PATH],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    R.check("ajv --strict=true compiles the schema", done.returncode == 0, done.stdout)
    for schema, wanted in ((SCHEMA, True), (without_required(SCHEMA), False)):
        objects = [o for o, complete in docs if complete == wanted]
        got, said = ajv_run(schema, objects)
        R.equal("ajv: the %s examples" % ("complete" if wanted else "shortened"), got,
                ["valid"] * len(objects))
    got, said = ajv_run(SCHEMA, [o for _, o in REFUSED])
    for (name, _), verdict in zip(REFUSED, got):
        R.equal("ajv refuses %s" % name, verdict, "invalid")
finally:
    shutil.rmtree(work, ignore_errors=True)
R.finish()
