"""PDF/UA: a tagged PDF identified as universally accessible, then checked by
a preflight that reads the result back.

Accessibility lives in the document's structure tree, which only the program
that laid the document out can write: the office's tagged export and
Chromium's tagged print make it, while a PDF without one cannot be made
accessible by any rewrite and is refused as it is. A tagged PDF gets the
identification through the PDF server's document: the XMP `pdfuaid:part`, a
title in its information and XMP, and the viewer preference that shows that
title. The preflight checks what a mislabelled file gets wrong: the structure
tree and the marked-content flag, the identification, the title shown, a
document language and every font embedded."""

from __future__ import annotations

import os
import re
from typing import Any, List
from xml.sax.saxutils import escape

from ..problems import Unprocessable
from .base import Ctx
from .pdfa import font_embedded, objects, opened, pikepdf, xmp_of

PDFUA_NS = "http://www.aiim.org/pdfua/ns/id/"
# The description of the pdfuaid schema that PDF/A asks of every schema outside the XMP it names.
PDFUA_SCHEMA = (
    '<rdf:li rdf:parseType="Resource"><pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>'
    f"<pdfaSchema:namespaceURI>{PDFUA_NS}</pdfaSchema:namespaceURI><pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"
    '<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource"><pdfaProperty:name>part</pdfaProperty:name>'
    "<pdfaProperty:valueType>Integer</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category>"
    "<pdfaProperty:description>Indicates which part of ISO 14289 the file follows</pdfaProperty:description>"
    "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>")
EXTENSION = ('<rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" '
             'xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" '
             'xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">'
             f"<pdfaExtension:schemas><rdf:Bag>{PDFUA_SCHEMA}</rdf:Bag></pdfaExtension:schemas></rdf:Description>")
EMPTY_PACKET = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
                '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"></rdf:RDF></x:xmpmeta>'
                '<?xpacket end="w"?>')
TITLE = re.compile(r"<dc:title>.*?<rdf:li[^>]*>\s*([^<\s][^<]*)</rdf:li>", re.S)
PART = re.compile(r"pdfuaid:part(?:>|=[\"'])\s*(\d)")


def identified(packet: str, title: str) -> str:
    """The XMP packet with the PDF/UA-1 identification and a title added where it has none; its other properties
    stay as they are. A PDF/A packet also gets the description of the identification's schema."""
    if "</rdf:RDF>" not in packet:
        if "pdfaid:" in packet:
            raise Unprocessable("pdfua: the PDF/A file's XMP cannot be read to add the PDF/UA identification",
                                "pdfua-failed")
        packet = EMPTY_PACKET
    added = []
    if not PART.search(packet):
        added.append(f'<rdf:Description rdf:about="" xmlns:pdfuaid="{PDFUA_NS}"><pdfuaid:part>1</pdfuaid:part>'
                     "</rdf:Description>")
    if not TITLE.search(packet):
        added.append('<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt>'
                     f'<rdf:li xml:lang="x-default">{escape(title)}</rdf:li></rdf:Alt></dc:title></rdf:Description>')
    if "pdfaid:" in packet and f"<pdfaSchema:namespaceURI>{PDFUA_NS}" not in packet:
        schemas = re.search(r"<pdfaExtension:schemas>\s*<rdf:Bag>", packet)
        if schemas:
            packet = packet[:schemas.end()] + PDFUA_SCHEMA + packet[schemas.end():]
        else:
            added.append(EXTENSION)
    end = packet.rindex("</rdf:RDF>")
    return packet[:end] + "".join(added) + packet[end:]


def tagged(path: str) -> bool:
    pdf, faults = opened(path)
    if pdf is None:
        raise Unprocessable(f"pdfua: the PDF cannot be read: {'; '.join(faults)}"[:400], "pdfua-failed")
    with pdf:
        return isinstance(pdf.Root.get("/StructTreeRoot"), pikepdf.Dictionary)


def identify(ctx: Ctx, path: str) -> None:
    """Gives the tagged PDF at path the PDF/UA identification, in place; a PDF without tags is refused."""
    if not tagged(path):
        raise Unprocessable("pdfua: the PDF has no structure tree (it is not tagged), and a PDF cannot be made "
                            "accessible by rewriting it: make it from its source with tags (the office's export, "
                            "or Chromium with generateTaggedPdf)", "pdfua-untagged")
    doc = ctx.pdf.OpenDocument(path)
    saved = path + ".saving.pdf"
    try:
        js: Any = doc.CreateJavaScriptObject()
        # The title shown in the viewer's window: the document's own, else its file's name.
        title = str(js.title or "").strip() or os.path.splitext(os.path.basename(path))[0]
        js.title = title
        js.metadata = identified(str(js.metadata or ""), title)
        js.displayDocTitle = True
        doc.Save(1, saved)
    finally:
        doc.CloseDoc()
        del doc
    os.replace(saved, path)


def preflight(path: str) -> List[str]:
    """What keeps the file from being PDF/UA-1 as far as its structure can tell; empty when nothing does."""
    pdf, faults = opened(path)
    if pdf is None:
        return faults
    with pdf:
        root = pdf.Root
        if not isinstance(root.get("/StructTreeRoot"), pikepdf.Dictionary):
            faults.append("it is not tagged (no structure tree)")
        mark = root.get("/MarkInfo")
        if not isinstance(mark, pikepdf.Dictionary) or mark.get("/Marked") is not True:
            faults.append("its MarkInfo does not say Marked true")
        xmp = xmp_of(pdf)
        part = PART.search(xmp)
        if not part or part.group(1) != "1":
            faults.append("its XMP does not identify it as PDF/UA-1 (pdfuaid:part)")
        if not TITLE.search(xmp):
            faults.append("its XMP has no dc:title")
        prefs = root.get("/ViewerPreferences")
        if not isinstance(prefs, pikepdf.Dictionary) or prefs.get("/DisplayDocTitle") is not True:
            faults.append("its viewer preferences do not display the document title")
        if not str(root.get("/Lang", "")).strip():
            faults.append("it names no document language (Lang)")
        bad = sorted({str(o.get("/BaseFont", "unnamed")).lstrip("/") for o in objects(pdf)
                      if o.get("/Type") == "/Font" and not font_embedded(o)})
        if bad:
            faults.append(f"font(s) not embedded: {', '.join(bad)}")
    return faults


def require(path: str) -> None:
    faults = preflight(path)
    if faults:
        raise Unprocessable("the result is not PDF/UA-1: " + "; ".join(faults), "pdfua-preflight-failed")
