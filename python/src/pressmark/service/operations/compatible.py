"""The compatibility routes' operations: the form fields of the common
conversion-service convention. What it offers and this service does not is
refused by name."""

from __future__ import annotations

import math
import os
from typing import Any, Dict, List, Set, Tuple

import pressmark

from ..problems import BadRequest
from .base import Ctx, Op, Output, Upload, convert_file, convert_value, converter, parameters, stem
from .pdfengine import (FIELDS as ENGINE_FIELDS, FONTS, INPUTS as ENGINE_INPUTS, embed, finish, mark_files,
                        parse_ranges, plan)

# The office route's fields this service carries out.
OFFICE_FIELDS = {
    "merge", "landscape", "nativePageRanges", "password", "exportFormFields",
    "losslessImageCompression", "quality", "reduceImageResolution", "maxImageResolution",
    "initialView", "openInFullScreenMode", "magnification", "zoom", "pageLayout",
    "firstPageOnLeft", "singlePageSheets", "exportBookmarks", "initialPage",
    "exportNotesPages", "exportOnlyNotesPages", "exportHiddenSlides",
    "nativeWatermarkText", "nativeWatermarkColor", "nativeWatermarkFontHeight", "nativeWatermarkRotateAngle",
    "nativeWatermarkFontName", "displayPDFDocumentTitle", "hideViewerMenubar", "hideViewerToolbar",
    "hideViewerWindowControls", "resizeWindowToInitialPage", "centerWindow", "openBookmarkLevels",
    "addOriginalDocumentAsStream", "nativeTiledWatermarkText",
}
# The viewer-window fields by the document script's members that keep them in the viewer preferences.
WINDOW = {"displayPDFDocumentTitle": "displayDocTitle", "hideViewerMenubar": "hideMenubar",
          "hideViewerToolbar": "hideToolbar", "hideViewerWindowControls": "hideWindowUI",
          "resizeWindowToInitialPage": "fitWindow", "centerWindow": "centerWindow"}
# Fields the office's own PDF export has at these values already: accepted at them, refused at any other, since
# nothing carries another value to the export.
AS_EXPORTED = {
    "skipEmptyPages": "false", "exportPlaceholders": "false", "exportNotes": "false",
    "exportNotesInMargin": "false", "convertOooTargetToPdfTarget": "false", "exportLinksRelativeFsys": "false",
    "updateIndexes": "true", "exportBookmarksToPdfDestination": "false", "allowDuplicateFieldNames": "false",
    "useTransitionEffects": "true",
}
CONVERT_FIELDS = {"files"} | OFFICE_FIELDS | set(AS_EXPORTED) | ENGINE_FIELDS
IMAGE_FIELDS = ("losslessImageCompression", "quality", "reduceImageResolution", "maxImageResolution")
RESOLUTIONS = (75, 150, 300, 600, 1200)
# The page modes of the PDF server's SetPageView by initialView: none, outline, thumbnails; and full screen.
PAGE_VIEWS = {0: 1, 1: 3, 2: 2}
FULL_SCREEN = 4
# The viewer's zoom types by magnification: fit page, fit width, fit visible, the zoom value.
ZOOM_TYPES = {1: 1, 2: 2, 3: 4, 4: 0}
# The page view's zoom type that keeps the zoom the reader has.
PREFERRED_ZOOM = 5
LAYOUTS = {1: "SinglePage", 2: "OneColumn", 3: "TwoColumnRight"}


def check(ctx: Ctx, known: Set[str]) -> None:
    unknown = sorted(set(ctx.fields) - known)
    if unknown:
        raise BadRequest(f"not supported by this service: {', '.join(unknown)}", "unsupported-field")


def same_value(name: str, given: str, default: str) -> bool:
    if default in ("true", "false"):
        return bool(convert_value("bln" + name, given)) == (default == "true")
    if default:
        return str(convert_value("lng" + name, given.strip())) == default
    return not given.strip()


def check_exported(ctx: Ctx) -> None:
    other = sorted(f"{k}={v}" for k, v in ctx.fields.items()
                   if k in AS_EXPORTED and not same_value(k, v, AS_EXPORTED[k]))
    if other:
        raise BadRequest(f"not supported by this service: {', '.join(other)} (the office's export is made with "
                         "these fields at their defaults)", "unsupported-field")


def page_list(text: str, pages: int) -> List[int]:
    """nativePageRanges ("1-3,5", "4-" to the end) as the pages it keeps, in the document's order; pages past
    the end are left out, a list that keeps none is refused."""
    keep: Set[int] = set()
    for first, last in parse_ranges(text, pages, "nativePageRanges"):
        if first < 1 or last < first:
            raise BadRequest(f'nativePageRanges "{text[:100]}": pages and ranges separated by commas, as "1-3,5"',
                             "invalid-argument")
        keep |= set(range(first, min(last, pages) + 1))
    if not keep:
        raise BadRequest(f'nativePageRanges "{text[:100]}" is not in a document of {pages} page(s)', "invalid-argument")
    return sorted(keep)


def job_options(ctx: Ctx) -> str:
    """The image fields as Distiller job options in the job's folder ("" when none is given): the converting
    member hands the office's PDF through the Distiller with them, which encodes and samples its images anew."""
    if not any(k in ctx.fields for k in IMAGE_FIELDS):
        return ""
    quality = ctx.int("quality", 90)
    resolution = ctx.int("maxImageResolution", 300)
    if not 1 <= quality <= 100:
        raise BadRequest("quality is 1 to 100", "invalid-argument")
    if resolution not in RESOLUTIONS:
        raise BadRequest(f"maxImageResolution is one of {', '.join(map(str, RESOLUTIONS))}", "invalid-argument")
    kinds = ("Color", "Gray")
    opts = ["/AutoFilterColorImages false", "/AutoFilterGrayImages false", "/PassThroughJPEGImages false"]
    if ctx.bool("losslessImageCompression"):
        opts += [f"/{k}ImageFilter /FlateEncode" for k in kinds]
    else:
        # The JPEG quality as the encoder's scale of its tables: 50 is the tables as they are.
        q = 50 / quality if quality < 50 else max(0.01, 2 - quality / 50)
        opts += [f"/{k}ImageFilter /DCTEncode /{k}ImageDict << /QFactor {q:.3f} /Blend 1 >>" for k in kinds]
    if ctx.bool("reduceImageResolution"):
        opts += [f"/Downsample{k}Images true /{k}ImageResolution {resolution} /{k}ImageDownsampleThreshold 1.0 "
                 f"/{k}ImageDownsampleType /Bicubic" for k in (*kinds, "Mono")]
    path = os.path.join(ctx.folder, "images.joboptions")
    with open(path, "w") as f:
        f.write("<< " + "\n".join(opts) + " >> setdistillerparams\n")
    return path


def member_extras(ctx: Ctx, original: str, options: str) -> Dict[str, Any]:
    """The converting member's arguments the fields carry; a field the member for this kind of file cannot
    take is refused by name."""
    landscape = ctx.bool("landscape")
    extra: Dict[str, Any] = {"blnLandscape": landscape, "blnHorizontalOrientation": landscape}
    pick = converter(os.path.splitext(original or "")[1].lower(), "pdf")
    known = set(parameters(ctx.pdf, pick[0])) if pick and hasattr(ctx.pdf, pick[0]) else set()
    for field, arg, value in (("password", "strPassword", ctx.fields.get("password", "")),
                              (", ".join(k for k in IMAGE_FIELDS if k in ctx.fields), "strJobOptionsFile", options)):
        if value and pick and arg not in known:
            raise BadRequest(f"{field}: not supported for a {os.path.splitext(original)[1] or 'file'} input",
                             "unsupported-field")
        if value:
            extra[arg] = value
    return extra


def watermark(ctx: Ctx, doc: Any) -> None:
    text, tiled = ctx.fields.get("nativeWatermarkText", ""), ctx.fields.get("nativeTiledWatermarkText", "")
    if not text and not tiled:
        return
    name = ctx.fields.get("nativeWatermarkFontName", "Helvetica").strip().lower()
    if name not in FONTS:
        raise BadRequest(f'nativeWatermarkFontName "{name[:60]}": one of Helvetica, Times, Courier, Symbol, '
                         "ZapfDingbats (or Arial, Times New Roman, Courier New)", "unsupported-field")
    rgb = ctx.int("nativeWatermarkColor", 8388223)
    color = ["RGB", *[((rgb >> s) & 255) / 255 for s in (16, 8, 0)]]
    height = ctx.int("nativeWatermarkFontHeight")
    if height < 0 or height > 1000:
        raise BadRequest("nativeWatermarkFontHeight is 0 (the default) to 1000 points", "invalid-argument")
    # Behind the content, as the office draws its own; a height of 0 lets the office choose, here a large one
    # for the single text and a small one for the tiles.
    small = max(height or 24, 6)
    for block, size in ((text, height or 72), (tile(tiled, small) if tiled else "", small)):
        if block:
            doc.AddWatermarkFromText(strText=block, lngFont=FONTS[name], intTextSize=size, varColor=color,
                                     blnOnTop=False, lngRotation=ctx.int("nativeWatermarkRotateAngle") // 10)


def tile(text: str, size: int) -> str:
    """The text repeated in rows and columns: a block wider and taller than any page the office lays out is turned
    at any angle, so placed at the page's centre it covers the page; what lies off the page is not drawn."""
    if len(text) > 200 or "\n" in text or "\r" in text:
        raise BadRequest("nativeTiledWatermarkText is one line of at most 200 characters", "invalid-argument")
    reach = 2000  # points, beyond the diagonal of the largest page sizes the office offers but posters
    line = "    ".join([text] * math.ceil(reach / (size * 0.6 * (len(text) + 4))))
    return "\n\n".join([line] * math.ceil(reach / (size * 2.4)))


def choice(ctx: Ctx, name: str, known: Dict[int, Any], meaning: str) -> int:
    value = ctx.int(name)
    if value and value not in known:
        raise BadRequest(f"{name} is {meaning}", "invalid-argument")
    return value


def after_export(ctx: Ctx, target: str) -> None:
    """What the office's export of one file gets afterwards: the pages kept, the fields flattened, the bookmarks
    left out, the native watermark and the page mode and layout."""
    ranges = ctx.fields.get("nativePageRanges", "").strip()
    flatten = not ctx.bool("exportFormFields", True)
    unmarked = not ctx.bool("exportBookmarks", True)
    view = choice(ctx, "initialView", PAGE_VIEWS, "0 (neither outline nor thumbnails), 1 (outline) or 2 (thumbnails)")
    mode = FULL_SCREEN if ctx.bool("openInFullScreenMode") else PAGE_VIEWS[view] if view else 0
    layout = choice(ctx, "pageLayout", LAYOUTS, "0 (the viewer's), 1 (single page), 2 (one column) or 3 (two columns)")
    choice(ctx, "magnification", ZOOM_TYPES, "0 (the viewer's), 1 (fit page), 2 (fit width), 3 (fit visible) "
           "or 4 (the zoom value)")
    if ranges or flatten or unmarked or mode or layout or ctx.fields.get("nativeWatermarkText") or ctx.fields.get(
            "nativeTiledWatermarkText"):
        edit(ctx, target, ranges, flatten, unmarked, mode, layout)


def opening_view(ctx: Ctx, target: str) -> None:
    """The opening view, kept in the file by the viewer's own members once the pages are final (merged too): the
    window as the viewer preferences ask for it, the first page through the component's, another through the page
    view's."""
    window = {member: ctx.bool(field) for field, member in WINDOW.items() if field in ctx.fields}
    levels = ctx.int("openBookmarkLevels", -1)
    if not (levels == -1 or 1 <= levels <= 10):
        raise BadRequest("openBookmarkLevels is -1 (every level open) or 1 to 10", "invalid-argument")
    if window or levels != -1:
        doc = ctx.pdf.OpenDocument(target)
        try:
            js = doc.CreateJavaScriptObject()
            for member, on in window.items():
                setattr(js, member, on)
            if levels != -1:
                open_levels(js.bookmarkRoot, levels)
            doc.Save(1)
        finally:
            doc.CloseDoc()
            del doc
    zoom = ctx.int("magnification")
    page = ctx.int("initialPage", 1)
    if page != 1:
        open_view(target, page, ZOOM_TYPES[zoom] if zoom else PREFERRED_ZOOM, ctx.int("zoom", 100))
    elif zoom and not ctx.pdf.SetPageZoom(target, ZOOM_TYPES[zoom], ctx.int("zoom", 100)):
        raise RuntimeError("the opening view was not stored")


def open_levels(root: Any, levels: int) -> None:
    """The bookmarks shown open down to the level, those deeper closed; the office's export opens them all."""
    todo = [(child, 1) for child in root.children or ()]
    while todo:
        node, level = todo.pop()
        node.open = level <= levels
        todo.extend((child, level + 1) for child in node.children or ())


def open_view(target: str, page: int, kind: int, scale: int) -> None:
    """The viewer shows the page at the zoom and its document keeps that as the view it opens with."""
    doc = pressmark.Dispatch("AcroExch.PDDoc")
    if not doc.Open(target):
        raise RuntimeError("the document cannot be opened to store its opening view")
    try:
        pages = int(doc.GetNumPages())
        if not 1 <= page <= pages:
            raise BadRequest(f"initialPage is a page of the document, 1 to {pages}", "invalid-argument")
        shown = doc.OpenAVDoc(os.path.basename(target))
        view = shown.GetAVPageView()
        view.GoTo(page - 1)
        view.ZoomTo(kind, scale)
        doc.Save(0, target)
        shown.Close(True)
    finally:
        doc.Close()


def edit(ctx: Ctx, target: str, ranges: str, flatten: bool, unmarked: bool, mode: int, layout: int) -> None:
    doc = ctx.pdf.OpenDocument(target)
    try:
        if ranges:
            pages = int(doc.NumPages)
            keep = set(page_list(ranges, pages))
            # The pages left out, as runs deleted from the last, so the numbers of those before stay.
            runs: List[List[int]] = []
            for p in range(1, pages + 1):
                if p not in keep:
                    if runs and runs[-1][1] == p - 1:
                        runs[-1][1] = p
                    else:
                        runs.append([p, p])
            for a, b in reversed(runs):
                doc.DeletePages(lngStartPage=a, lngEndPage=b)
        if flatten:
            doc.FlattenPages()
        if unmarked:
            # The office's export makes the headings bookmarks; with no name given, the member removes them all.
            doc.RemoveBookmark()
        watermark(ctx, doc)
        if mode:
            doc.SetPageView(mode)
        if layout:
            name = LAYOUTS[layout]
            doc.CreateJavaScriptObject().layout = name.replace("Right", "Left") if ctx.bool("firstPageOnLeft") else name
        doc.Save(1)
    finally:
        doc.CloseDoc()
        del doc


def by_name(files: List[Upload]) -> List[Upload]:
    return sorted(files, key=lambda f: (os.path.basename(f[1] or "")))


TAGGED_EXPORTS = {"CreatePDFfromWord", "CreatePDFfromExcel", "CreatePDFfromPowerPoint"}


def member_of(original: str) -> str:
    """The converting member for a document of this name ("" for none)."""
    return str((converter(os.path.splitext(original or "")[1].lower(), "pdf") or ("",))[0])


def word_documents(documents: List[Upload]) -> bool:
    return all(member_of(o) == "CreatePDFfromWord" for _, o in documents)


def office_archives(ctx: Ctx, documents: List[Upload]) -> bool:
    """Whether the office writes the PDF/A itself: PDF/A-1b of word-processor documents, asked for alone or with
    pdfua. Its export embeds every font, draws nothing transparent and keeps the tags, where Ghostscript's rewrite
    draws a page that uses transparency as an image and drops the tags; another field would change the file after
    the office wrote it."""
    if ctx.fields.get("pdfa", "").strip().lower() != "pdf/a-1b" or not set(ctx.fields) <= {"pdfa", "pdfua"}:
        return False
    return word_documents(documents)


def office_tags(ctx: Ctx, documents: List[Upload]) -> bool:
    """Whether the office's export is asked for its structure tags (pdfua). The word processor's export is its
    PDF/UA mode; the spreadsheet's is tagged always and the presentation's when asked, and the PDF engine
    identifies them afterwards."""
    if not ctx.bool("pdfua"):
        return False
    # The other members print, and printing keeps no tags.
    untagged = [o for _, o in documents if member_of(o) not in TAGGED_EXPORTS]
    if untagged:
        raise BadRequest(f"pdfua: {os.path.basename(untagged[0] or '')} is not a document the office exports with "
                         "structure tags (word-processor documents, spreadsheets and presentations are)",
                         "unsupported-field")
    # The tagged export is the document as it is laid out, its images as they are; a merge, or slides joined to
    # their notes pages, keeps the pages of the exports, not their tags.
    other = [k for k in IMAGE_FIELDS if k in ctx.fields] + (["landscape"] if ctx.bool("landscape") else []) + (
        ["merge"] if ctx.bool("merge") and len(documents) > 1 else []) + (
        ["exportNotesPages"] if ctx.bool("exportNotesPages") and not ctx.bool("exportOnlyNotesPages") else []) + (
        [] if ctx.bool("displayPDFDocumentTitle", True) else ["displayPDFDocumentTitle=false"])
    if other:
        raise BadRequest(f"pdfua with {', '.join(other)}: not supported by the office's tagged export",
                         "unsupported-field")
    return True


def office_pdfa(path: str, target: str, archival: bool, tagged: bool, password: str = "") -> None:
    """The word processor's own export of the document at path: PDF/A-1b, tagged, or both."""
    word = pressmark.Dispatch("Word.Application")
    try:
        opened: Dict[str, Any] = {"PasswordDocument": password} if password else {}
        doc = word.Documents.Open(path, ReadOnly=True, **opened)
        try:
            # The accessible export (ImproveExportTagging) is the office's PDF/UA mode, which tags running heads
            # as artifacts and identifies the file, beyond the plain tags.
            doc.ExportAsFixedFormat3(OutputFileName=target, ExportFormat=17, UseISO19005_1=archival,
                                     DocStructureTags=tagged, ImproveExportTagging=tagged)
        finally:
            doc.Close(False)
    finally:
        word.Quit()


def office_workbook(ctx: Ctx, path: str, target: str, options: str) -> None:
    """Every sheet the workbook shows, as the spreadsheet's own export of a whole workbook (the converting member
    prints one range of one sheet). singlePageSheets fits each sheet to one page, as Excel's page set-up does, over
    its used cells rather than its print areas; the image fields hand the export through the Distiller."""
    single, landscape = ctx.bool("singlePageSheets"), ctx.bool("landscape")
    exported = os.path.join(ctx.folder, "workbook.pdf") if options else target
    excel = pressmark.Dispatch("Excel.Application")
    try:
        book = excel.Workbooks.Open(path, ReadOnly=True, Password=ctx.fields.get("password", ""))
        try:
            sheets = book.Worksheets
            for i in range(1, int(sheets.Count) + 1 if single or landscape else 1):
                sheet = sheets.Item(i)
                setup = sheet.PageSetup
                if landscape:
                    setup.Orientation = 2
                if single:
                    # Excel's way to one page a sheet: no zoom, one page wide and one tall. Its scale goes no
                    # lower than a tenth, which a long sheet can need more pages at: refused, never split.
                    setup.Zoom = False
                    setup.FitToPagesWide = 1
                    setup.FitToPagesTall = 1
                    if int(setup.Pages.Count) > 1:
                        raise BadRequest(f'singlePageSheets: the sheet "{sheet.Name}" needs more than one page even '
                                         "at the smallest scale", "unsupported-field")
            book.ExportAsFixedFormat(Type=0, Filename=exported, IgnorePrintAreas=single)
        finally:
            book.Close(False)
    finally:
        excel.Quit()
    if options:
        ctx.pdf.CreatePDFfromPS(target, exported, strJobOptionsFile=options)


def office_slides(ctx: Ctx, path: str, target: str, options: str, tagged: bool) -> None:
    """The presentation's own export when its notes pages, hidden slides or structure tags are asked for, which
    the converting member does not print: the slides, then their notes pages (PowerPoint's OutputType 5), or the
    notes pages alone; the hidden slides with them (PrintHiddenSlides). The slides turn as the member turns them."""
    notes, only = ctx.bool("exportNotesPages"), ctx.bool("exportOnlyNotesPages")
    # (file, OutputType): ppPrintOutputSlides 1, ppPrintOutputNotesPages 5.
    kinds = [(os.path.join(ctx.folder, f"{name}.pdf"), output)
             for name, output, wanted in (("slides", 1, not (notes and only)), ("notes", 5, notes)) if wanted]
    app = pressmark.Dispatch("PowerPoint.Application")
    try:
        deck = app.Presentations.Open(path)
        try:
            deck.PageSetup.SlideOrientation = 1 if ctx.bool("landscape") else 2
            for part, output in kinds:
                deck.ExportAsFixedFormat(Path=part, FixedFormatType=2, OutputType=output,
                                         PrintHiddenSlides=-1 if ctx.bool("exportHiddenSlides") else 0,
                                         DocStructureTags=-1 if tagged else 0)
        finally:
            deck.Close()
    finally:
        app.Quit()
    joined = os.path.join(ctx.folder, "deck.pdf") if options else target
    if len(kinds) > 1:
        ctx.pdf.CreatePDFfromMultiPDF(joined, [part for part, _ in kinds])
    else:
        os.replace(kinds[0][0], joined)
    if options:
        ctx.pdf.CreatePDFfromPS(target, joined, strJobOptionsFile=options)


def convert_one(ctx: Ctx, path: str, original: str, target: str, options: str, tagged: bool) -> None:
    """One document through the office, by its kind, and what its export gets afterwards."""
    member = member_of(original)
    if member == "CreatePDFfromExcel":
        office_workbook(ctx, path, target, options)
    elif member == "CreatePDFfromPowerPoint" and (
            tagged or ctx.bool("exportNotesPages") or ctx.bool("exportHiddenSlides")):
        member_extras(ctx, original, options)  # what the member would refuse is refused alike
        office_slides(ctx, path, target, options, tagged)

    else:
        convert_file(ctx, path, original, "pdf", target, args_from_form=False,
                     extra_args=member_extras(ctx, original, options))
    after_export(ctx, target)


def op_convert(ctx: Ctx) -> Output:
    check(ctx, CONVERT_FIELDS)
    check_exported(ctx)
    options = job_options(ctx)
    outs: List[str] = []
    # A watermark's or stamp's source among the files is not a document to convert.
    marks = set(mark_files(ctx))
    documents = [f for f in ctx.many("files") if f[0] not in marks]
    if not documents:
        raise BadRequest('upload at least one document to convert as form field "files"', "missing-file")
    if ctx.bool("addOriginalDocumentAsStream") and ctx.fields.get("pdfa", "").strip().lower() not in ("", "pdf/a-3b"):
        raise BadRequest("addOriginalDocumentAsStream with pdfa: of the PDF/A parts only PDF/A-3b may carry the "
                         "original document", "unsupported-field")
    originals: List[List[Tuple[str, str]]] = []
    archived = office_archives(ctx, documents)
    tags = office_tags(ctx, documents)
    # The PDF engine fields are checked before the office works, so a form that cannot be met costs nothing.
    plan(ctx, archived)
    for path, original in by_name(documents):
        target = ctx.output(f"{stem(original)}.pdf")
        if target in outs:
            target = ctx.output(f"{stem(original)}-{len(outs)}.pdf")
        if archived or (tags and word_documents([(path, original)])):
            office_pdfa(path, target, archived, tags, ctx.fields.get("password", ""))
            if tags and not archived:
                after_export(ctx, target)
        else:
            convert_one(ctx, path, original, target, options, tags)
        outs.append(target)
        originals.append([(path, os.path.basename(original or "") or "document")])
    if ctx.bool("merge") and len(outs) > 1:
        merged = ctx.output("merged.pdf")
        ctx.pdf.CreatePDFfromMultiPDF(merged, outs)
        outs, originals = [merged], [[o for group in originals for o in group]]
    for out, group in zip(outs, originals):
        if ctx.bool("addOriginalDocumentAsStream"):
            # The office's hybrid file keeps the document it was made from; here it is attached under its own name.
            embed(ctx, out, group)
        opening_view(ctx, out)
    return Output(files=finish(ctx, outs, made_pdfa=archived))


OPS = [
    Op("compat/libreoffice", op_convert, (("files", True), *ENGINE_INPUTS), (), "office",
       "Compatibility: convert with LibreOffice", hidden=True),
]
