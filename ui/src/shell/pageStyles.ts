// Style sheets the page writes at run time (the theme variables, the print
// page rule). The window's content policy admits no inline <style> element,
// so they go in as constructed sheets adopted by the document; a document
// without them (the test DOM) gets a <style> element with the same id.
const adopted = new Map<string, CSSStyleSheet>();

function canAdopt(doc: Document): boolean {
  return (
    Array.isArray((doc as Document & { adoptedStyleSheets?: unknown }).adoptedStyleSheets) &&
    typeof CSSStyleSheet === 'function' &&
    typeof CSSStyleSheet.prototype.replaceSync === 'function'
  );
}

export function setPageStyle(id: string, cssText: string, doc: Document = document): void {
  if (canAdopt(doc)) {
    let sheet = adopted.get(id);
    if (!sheet || !doc.adoptedStyleSheets.includes(sheet)) {
      sheet = new CSSStyleSheet();
      adopted.set(id, sheet);
      doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, sheet];
    }
    sheet.replaceSync(cssText);
    return;
  }
  let el = doc.getElementById(id);
  if (!el) {
    el = doc.createElement('style');
    el.id = id;
    doc.head.appendChild(el);
  }
  el.textContent = cssText;
}

export function hasPageStyle(id: string, doc: Document = document): boolean {
  const sheet = adopted.get(id);
  return (!!sheet && canAdopt(doc) && doc.adoptedStyleSheets.includes(sheet)) || !!doc.getElementById(id);
}
