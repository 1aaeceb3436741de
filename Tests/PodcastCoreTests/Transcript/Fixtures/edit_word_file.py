#!/usr/bin/python3
# Edits a Word edit file the way a word processor writes it, independently of the C++ reader:
#   edit_word_file.py IN.docx OUT.docx|- OP...
# OP is NAME[:ARG[:ARG]] with ARGs percent-encoded; word controls are named by their anchor's index in the manifest. With OUT "-"
# the archive is streamed to stdout (pipe it), so that zipfile writes data descriptors.
#   manyComments:N  N comments, each referenced after the first word.
#   reference SEED  deletes random words (removed or struck through) and prints the proposals that
#   the cut plan must give, one line each: token ids, text and warning separated by \x1f.
import base64, json, random, re, sys, urllib.parse, zipfile

MAIN = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
CONTROL = (r'<w:sdt><w:sdtPr><w:alias w:val="Audiowort"/><w:tag w:val="zbw:%s"/><w:id w:val="\d+"/>'
           r'</w:sdtPr><w:sdtContent>(.*?)</w:sdtContent></w:sdt>')


def run(text):
    return '<w:r w:rsidR="00C4A1B2"><w:t xml:space="preserve">%s</w:t></w:r>' % text


def deleted(text, author="Kundin"):
    who = '' if author == "-" else ' w:author="%s"' % author
    return ('<w:del w:id="901"%s w:date="2026-02-01T10:00:00Z"><w:r w:rsidDel="00D1"><w:delText '
            'xml:space="preserve">%s</w:delText></w:r></w:del>' % (who, text))


class Document:
    def __init__(self, parts):
        self.parts = parts
        self.manifest = None
        for name, data in parts.items():
            found = re.search(rb"<zb:payload>(.*)</zb:payload>", data)
            if name.startswith("customXml/") and found:
                self.manifest = json.loads(base64.b64decode(found.group(1), validate=True))
        self.xml = parts["word/document.xml"].decode()

    def anchor(self, i):
        return self.manifest["anchors"][int(i)]["id"]

    def control(self, i):
        found = re.search(CONTROL % self.anchor(i), self.xml)
        assert found, i
        return found

    def text(self, i):
        return re.sub(r"<[^>]+>", "", self.control(i).group(1))

    def replace(self, i, new, whole=True):
        c = self.control(i)
        a, b = (c.start(), c.end()) if whole else (c.start(1), c.end(1))
        self.xml = self.xml[:a] + new + self.xml[b:]

    def after(self, i, new):
        end = self.control(i).end()
        self.xml = self.xml[:end] + new + self.xml[end:]

    def before(self, i, new):
        start = self.control(i).start()
        self.xml = self.xml[:start] + new + self.xml[start:]

    def apply(self, op):
        name, *args = [urllib.parse.unquote(a) for a in op.split(":")]
        if name == "remove":
            self.replace(args[0], "")
        elif name == "strike":
            self.replace(args[0], deleted(self.text(args[0]), *args[1:]), whole=False)
        elif name == "strikeFirst":  # only the first letter struck through
            t = self.text(args[0])
            self.replace(args[0], deleted(t[0]) + run(t[1:]), whole=False)
        elif name == "replace":
            self.replace(args[0], deleted(self.text(args[0])) +
                         '<w:ins w:id="902" w:author="Lektor"><w:r><w:t>%s</w:t></w:r></w:ins>' % args[1], whole=False)
        elif name == "strikeEdited":  # edited first, then struck through
            self.replace(args[0], deleted(args[1]), whole=False)
        elif name == "set":
            self.replace(args[0], run(args[1]), whole=False)
        elif name == "typed":
            self.after(args[0], run(args[1]))
        elif name == "typedTracked":
            self.after(args[0], '<w:ins w:id="903" w:author="Kundin"><w:r><w:t>%s</w:t></w:r></w:ins>' % args[1])
        elif name == "placeholder":
            c = self.control(args[0])
            new = c.group(0).replace("</w:sdtPr>", "<w:showingPlcHdr/></w:sdtPr>").replace(
                c.group(1), '<w:r><w:rPr><w:rStyle w:val="PlaceholderText"/></w:rPr><w:t>Klicken Sie hier.</w:t></w:r>')
            self.replace(args[0], new)
        elif name == "move":
            self.replace(args[0], '<w:moveFrom w:id="904" w:author="K">%s</w:moveFrom>' % self.control(args[0]).group(1),
                         whole=False)
        elif name == "copy":
            self.after(args[1], self.control(args[0]).group(0))
        elif name == "swap":
            a, b = self.control(args[0]).group(0), self.control(args[1]).group(0)
            self.replace(args[0], "\0A")
            self.replace(args[1], a)
            self.xml = self.xml.replace("\0A", b)
        elif name == "decorate":  # extension elements and attributes, rsids
            self.xml = self.xml.replace(
                "<w:document ", '<w:document xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
                'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="w14" ')
            self.xml = self.xml.replace("<w:p>", '<w:p w14:paraId="1A2B3C4D" w:rsidR="00AB12CD">')
            self.xml = self.xml.replace("<w:r>", '<w:r w:rsidRPr="00FF0011">')
            self.xml = self.xml.replace("</w:sdtPr>", '<w14:checkbox><w14:checked w14:val="0"/></w14:checkbox></w:sdtPr>')
        elif name == "prefix":  # the main namespace under another prefix
            self.xml = self.xml.replace("xmlns:w=", "xmlns:ns0=").replace("<w:", "<ns0:").replace(
                "</w:", "</ns0:").replace(" w:", " ns0:")
        elif name == "defaultNamespace":  # elements in the default namespace, attributes unprefixed
            self.xml = self.xml.replace("xmlns:w=", 'xmlns="%s" xmlns:w=' % MAIN, 1).replace(
                "<w:", "<").replace("</w:", "</").replace(' w:val="', ' val="')
        elif name == "renumber":
            self.parts = {n.replace("item1", "item3").replace("itemProps1", "itemProps3"): d
                          for n, d in self.parts.items()}
        elif name == "secondManifest":
            self.parts["customXml/item2.xml"] = self.parts["customXml/item1.xml"]
        elif name == "noManifest":
            del self.parts["customXml/item1.xml"]
        elif name == "comments":  # COMMENTS:a:b:c a range over a..b (id 10), a bare reference after c (id 2)
            a, b, c = args[:3]
            self.before(a, '<w:commentRangeStart w:id="10"/>')
            self.after(b, '<w:commentRangeEnd w:id="10"/><w:r><w:commentReference w:id="10"/></w:r>')
            self.after(c, '<w:r><w:commentReference w:id="2"/></w:r>')
            if len(args) < 4:
                self.parts["word/comments.xml"] = (
                    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:comments xmlns:w="%s">'
                    '<w:comment w:id="2" w:author="Kundin" w:initials="K"><w:p><w:r><w:t>Bitte kürzen</w:t></w:r></w:p>'
                    '</w:comment><w:comment w:id="10" w:author="Lektor"><w:p><w:r><w:t>Erster Absatz</w:t></w:r></w:p>'
                    '<w:p><w:r><w:t xml:space="preserve">zweiter </w:t></w:r></w:p></w:comment></w:comments>' % MAIN).encode()
        elif name == "manyComments":  # MANYCOMMENTS:n comments 0..n-1, each referenced after control 0
            n = int(args[0])
            self.after(0, "".join('<w:r><w:commentReference w:id="%d"/></w:r>' % k for k in range(n)))
            self.parts["word/comments.xml"] = (
                '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:comments xmlns:w="%s">' % MAIN +
                "".join('<w:comment w:id="%d" w:author="Kundin"><w:p><w:r><w:t>Nr. %d</w:t></w:r></w:p></w:comment>'
                        % (k, k) for k in range(n)) + "</w:comments>").encode()
        else:
            raise SystemExit("unknown op " + name)

    def reference(self, seed):
        rng = random.Random(int(seed))
        anchors = self.manifest["anchors"]
        gone = set(i for i in range(len(anchors)) if rng.random() < 0.3)
        for i in sorted(gone):
            self.apply(("remove:%d" if rng.random() < 0.5 else "strike:%d") % i)
        groups = {}
        for i, a in enumerate(anchors):
            if i not in gone:
                t = a["token"]
                groups.setdefault(t.get("clipID") or t["trackID"], []).append((t["start"], t["end"]))
        lines, cut = [], []

        def flush():
            if not cut:
                return
            first, end, warnings = cut[0], max(t["end"] for t in cut), []
            if any(not t.get("clipID") or not t.get("assetID") for t in cut):
                warnings.append("Keine Quellwortzeiten: zuerst neu transkribieren")
            if any(t["partial"] or t["confidence"] < 0.65 for t in cut):
                warnings.append("Unsichere Wortgrenze: vor dem Schnitt vorhören")
            group = first.get("clipID") or first["trackID"]
            if any(s < end and e > first["start"] for s, e in groups.get(group, [])):
                warnings.append("Zeitmarke überlappt ein erhaltenes Wort")
            lines.append([",".join((t.get("clipID") or t["trackID"]) + t["wordID"] for t in cut),
                          " ".join(t["text"] for t in cut), " · ".join(warnings)])
            cut.clear()

        for i, a in enumerate(anchors):
            t = a["token"]
            if i not in gone:
                flush()
                continue
            if cut and (cut[-1]["trackID"] != t["trackID"] or cut[-1].get("clipID") != t.get("clipID")):
                flush()
            cut.append(t)
        flush()
        if len(gone) == len(anchors):
            for line in lines:
                line[2] = "Das gesamte exportierte Transkript wurde gelöscht. Schnitt ausdrücklich auswählen."
        return lines


def main():
    source, out, ops = sys.argv[1], sys.argv[2], sys.argv[3:]
    z = zipfile.ZipFile(source)
    parts = {i.filename: z.read(i) for i in z.infolist()}
    doc = Document(parts)
    lines = None
    if ops and ops[0] == "reference":
        lines = doc.reference(ops[1])
        ops = ops[2:]
    for op in ops:
        doc.apply(op)
    doc.parts["word/document.xml"] = doc.xml.encode()
    stream = sys.stdout.buffer if out == "-" else open(out, "wb")
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in doc.parts.items():
            info = zipfile.ZipInfo(name, (2026, 2, 1, 10, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = b"\x55\x54\x05\x00\x01\x00\x00\x00\x00"  # extended timestamp
            target.writestr(info, data)
    if lines is not None:
        with open(out + ".expected" if out != "-" else "/dev/stderr", "w") as f:
            for line in lines:
                f.write("\x1f".join(line) + "\n")


main()
