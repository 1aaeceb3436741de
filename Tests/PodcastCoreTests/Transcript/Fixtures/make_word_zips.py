#!/usr/bin/env python3
"""Writes ZIP archives for the Word reader tests with python's own zipfile and zlib, then patches single
fields where a case needs a fault. Prints one line per case: file name, tab, expected outcome
("OK" + tab + the extracted names joined by "|", or the German message)."""
import io, os, struct, sys, warnings, zipfile, zlib
warnings.simplefilter("ignore")

out = sys.argv[1]
DOC = b'<?xml version="1.0"?><w:document>Hallo</w:document>'
cases = []

def save(name, data, expect):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    cases.append((name, expect))

def archive(members, method=zipfile.ZIP_STORED, comment=b'', extra=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as z:
        for n, d in members:
            info = zipfile.ZipInfo(n, (1980, 1, 1, 0, 0, 0))
            info.compress_type = method
            if extra is not None:
                info.extra = extra
            z.writestr(info, d)
        z.comment = comment
    return bytearray(buf.getvalue())

def eocd(data):
    return data.rfind(b'PK\x05\x06')

def central(data, index=0):
    pos = struct.unpack_from('<I', data, eocd(data) + 16)[0]
    for _ in range(index):
        n, x, c = struct.unpack_from('<HHH', data, pos + 28)
        pos += 46 + n + x + c
    return pos

def local(data, index=0):
    return struct.unpack_from('<I', data, central(data, index) + 42)[0]

BASIC = [('[Content_Types].xml', b'<Types/>'), ('word/document.xml', DOC), ('word/styles.xml', b'<s/>'),
         ('word/comments.xml', b'<c/>'), ('customXml/item1.xml', b'<i/>'), ('customXml/itemProps7.xml', b'<p/>'),
         ('customXml/_rels/item1.xml.rels', b'<r/>')]
EXTRACTED = 'customXml/item1.xml|customXml/itemProps7.xml|word/comments.xml|word/document.xml'

save('stored.zip', archive(BASIC), 'OK\t' + EXTRACTED)
save('deflated.zip', archive(BASIC, zipfile.ZIP_DEFLATED), 'OK\t' + EXTRACTED)
save('extra-fields.zip', archive(BASIC, zipfile.ZIP_DEFLATED, extra=b'\x99\x99\x04\x00abcd'), 'OK\t' + EXTRACTED)

# Written to a pipe-like stream: zipfile cannot seek, so data descriptors follow the data.
class Stream(io.RawIOBase):
    def __init__(self): self.parts = []
    def writable(self): return True
    def write(self, b): self.parts.append(bytes(b)); return len(b)
s = Stream()
with zipfile.ZipFile(s, 'w', zipfile.ZIP_DEFLATED) as z:
    for n, d in BASIC:
        with z.open(n, 'w') as f:
            f.write(d)
streamed = b''.join(s.parts)
assert struct.unpack_from('<H', streamed, 6)[0] & 8, 'no data descriptor'
save('streamed.zip', streamed, 'OK\t' + EXTRACTED)

only = [('word/document.xml', DOC)]
save('comment-max.zip', archive(only, comment=b'c' * 65535), 'OK\tword/document.xml')
save('comment-stray-byte.zip', archive(only, comment=b'c' * 65535) + b'x',
     'DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.')
# A fake end record inside the comment that does not end the file exactly is passed over.
fake = b'PK\x05\x06' + b'\x00' * 16 + b'\x05\x00'
save('signature-in-comment.zip', archive(only, comment=fake + b'tail'), 'OK\tword/document.xml')
save('short.zip', bytes(21), 'DOCX-Datei ist leer oder zu groß.')
save('no-end-record.zip', b'PK\x03\x04' + bytes(60), 'DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.')
d = archive(only); struct.pack_into('<H', d, eocd(d) + 4, 1)
save('second-disk.zip', d, 'DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.')
d = archive(only + [('b.xml', b'b')]); struct.pack_into('<H', d, eocd(d) + 8, 1)
save('counts-differ.zip', d, 'DOCX-ZIP-Verzeichnis fehlt oder ist mehrteilig.')
save('empty-archive.zip', archive([]), 'Ungültiges DOCX-ZIP-Verzeichnis.')
save('entries-4096.zip', archive(only + [('m/%d' % i, b'') for i in range(4095)]), 'OK\tword/document.xml')
save('entries-4097.zip', archive(only + [('m/%d' % i, b'') for i in range(4096)]), 'Ungültiges DOCX-ZIP-Verzeichnis.')
d = archive(only); struct.pack_into('<I', d, eocd(d) + 12, struct.unpack_from('<I', d, eocd(d) + 12)[0] - 1)
save('directory-size.zip', d, 'Ungültiges DOCX-ZIP-Verzeichnis.')
d = archive(only); struct.pack_into('<I', d, central(d), 0x12345678)
save('central-signature.zip', d, 'DOCX-Verzeichniseintrag ist beschädigt.')

BAD = 'DOCX enthält ungültige oder doppelte ZIP-Einträge.'
def renamed(name, at, byte):
    d = archive(only + [(name, b'x')])
    d[central(d, 1) + 46 + at] = ord(byte)
    d[local(d, 1) + 30 + at] = ord(byte)
    return d
save('name-absolute.zip', renamed('Ax', 0, '/'), BAD)
save('name-backslash.zip', renamed('a_b', 1, '\\'), BAD)
save('name-climbing.zip', archive(only + [('a/../x', b'x')]), BAD)
save('name-double-slash.zip', archive(only + [('a//b', b'x')]), 'OK\tword/document.xml')
save('duplicate-document.zip', archive(only + only), BAD)
for method in (12, 14):
    d = archive(only + [('x.bin', b'x')])
    struct.pack_into('<H', d, central(d, 1) + 10, method)
    struct.pack_into('<H', d, local(d, 1) + 8, method)
    save('method-%d.zip' % method, d, BAD)
d = archive(only + [('x.bin', b'x')]); struct.pack_into('<H', d, central(d, 1) + 8, 1)
save('encrypted.zip', d, BAD)
d = archive(only + [('x.bin', b'x')]); struct.pack_into('<I', d, central(d, 1) + 24, 67108865)
save('declared-too-large.zip', d, BAD)
d = archive(only + [('x.bin', b'x')]); struct.pack_into('<H', d, local(d, 1) + 8, 8)
save('local-method-differs.zip', d, BAD)
# Two faults in one entry: a climbing name and a differing local name; the entry check comes first.
d = archive(only + [('../y', b'x')]); d[local(d, 1) + 30] = ord('X')
save('two-faults.zip', d, BAD)
d = archive(only + [('x.bin', b'x')]); d[local(d, 1) + 30] = ord('y')
save('local-name-differs.zip', d, 'DOCX-ZIP-Längen stimmen nicht überein.')
# A directory that starts below offset 30 leaves no room for a local header (signed bounds).
name = b'word/document.xml'
head = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 0, 0, 33, 0, 0, 0, len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(head), 0, 0)
save('directory-at-zero.zip', head + end, BAD)
d = archive([('a', b''), ('word/document.xml', DOC)])
struct.pack_into('<I', d, eocd(d) + 12, eocd(d) - 10)
struct.pack_into('<I', d, eocd(d) + 16, 10)
save('directory-misplaced.zip', d, 'DOCX-Verzeichniseintrag ist beschädigt.')

# Declared sizes: two entries of 64 MiB each are allowed in all, a third byte is not.
d = archive(only + [('big1.bin', b''), ('big2.bin', b'')])
struct.pack_into('<I', d, central(d, 1) + 24, 67108864)
struct.pack_into('<I', d, central(d, 2) + 24, 67108864 - len(DOC))
save('declared-sum-max.zip', d, 'OK\tword/document.xml')
struct.pack_into('<I', d, central(d, 2) + 24, 67108864 - len(DOC) + 1)
save('declared-sum-over.zip', d, 'Entpackte DOCX-Datei ist zu groß.')

d = archive(only); struct.pack_into('<I', d, central(d) + 24, len(DOC) + 1)
save('stored-sizes-differ.zip', d, 'DOCX-ZIP-Länge ist ungültig.')
d = archive(only, zipfile.ZIP_DEFLATED); struct.pack_into('<I', d, central(d) + 24, len(DOC) - 1)
save('deflate-long.zip', d, 'DOCX-Daten konnten nicht entpackt werden.')
d = archive(only, zipfile.ZIP_DEFLATED); struct.pack_into('<I', d, central(d) + 24, len(DOC) + 1)
save('deflate-short.zip', d, 'DOCX-Daten konnten nicht entpackt werden.')
d = archive(only); struct.pack_into('<I', d, central(d) + 16, zlib.crc32(DOC) ^ 1)
save('wrong-crc.zip', d, 'DOCX-Prüfsumme stimmt nicht.')
d = archive(only + [('word/styles.xml', b'<styles/>')], zipfile.ZIP_DEFLATED)
struct.pack_into('<I', d, central(d, 1) + 16, 0)
save('damaged-styles-unnoticed.zip', d, 'OK\tword/document.xml')
save('no-document.zip', archive([('word/styles.xml', b'<s/>')]), 'Kein Word-Dokument enthalten.')
d = archive(only); e = eocd(d); d[e:e] = b'\x00' * 5
struct.pack_into('<I', d, e + 5 + 12, struct.unpack_from('<I', d, e + 5 + 12)[0] + 5)
save('bytes-before-end.zip', d, 'Kein Word-Dokument enthalten.')

# A deflate bomb: megabytes of zeros from a few kilobytes, declared as 1,000 bytes.
bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
stream = bomb.compress(bytes(8 << 20)) + bomb.flush()
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w') as z:
    info = zipfile.ZipInfo('word/document.xml', (1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, bytes(1000))
d = bytearray(buf.getvalue())
c = central(d); l = local(d)
n = struct.unpack_from('<H', d, l + 26)[0]
head = d[:l + 30 + n]
struct.pack_into('<I', head, l + 18, len(stream))
tail = bytearray(d[c:])
struct.pack_into('<I', tail, 20, len(stream))
struct.pack_into('<I', tail, 16, zlib.crc32(bytes(1000)))
e = tail.rfind(b'PK\x05\x06')
struct.pack_into('<I', tail, e + 16, len(head) + len(stream))
save('deflate-bomb.zip', bytes(head) + stream + bytes(tail), 'DOCX-Daten konnten nicht entpackt werden.')

# ZIP64: sizes moved into the extra field, 0xFFFFFFFF in the header fields.
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', allowZip64=True) as z:
    with z.open(zipfile.ZipInfo('word/document.xml', (1980, 1, 1, 0, 0, 0)), 'w', force_zip64=True) as f:
        f.write(DOC)
d = bytearray(buf.getvalue())
for field in (20, 24):
    struct.pack_into('<I', d, central(d) + field, 0xFFFFFFFF)
save('zip64.zip', d, BAD)

for name, expect in cases:
    print(name + '\t' + expect)
