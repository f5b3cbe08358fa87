#!/usr/bin/env bash
# Office documents written by LibreOffice itself, once per test run: a text with a form feed
# saved as .docx (two pages), a flat presentation of three slides saved as .pptx and a
# comma-separated table saved as .xlsx.
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
rm -rf "$out"
mkdir -p "$out/src"
printf 'First page\n\fSecond page\n' >"$out/src/two-pages.txt"
printf 'Name,Score\nAda,3\nBo,5\n' >"$out/src/sheet.csv"
slide() {
  echo "<draw:page draw:name=\"$1\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box><text:p>Slide $1</text:p></draw:text-box></draw:frame></draw:page>"
}
cat >"$out/src/three-slides.fodp" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>
$(slide one)
$(slide two)
$(slide three)
</office:presentation></office:body></office:document>
XML
for pair in docx:two-pages.txt pptx:three-slides.fodp xlsx:sheet.csv; do
  soffice "-env:UserInstallation=file://$out/profile" --headless --norestore \
    --convert-to "${pair%%:*}" --outdir "$out" "$out/src/${pair#*:}" >/dev/null
done
rm -rf "$out/profile"
for f in two-pages.docx three-slides.pptx sheet.xlsx; do
  [ -s "$out/$f" ] || { echo "make-fixtures: LibreOffice did not write $f" >&2; exit 1; }
done
