// A picture at the size a list shows it: the frames' scheme and the
// library's picture scheme answer "size=list" with a small picture, so that
// a list of many steps or guides does not hold a full screen for each.
// Other addresses (a picture already small, a data address) stay as given.

const SMALL_FORM_SCHEMES = ["http://qmframe.localhost/", "http://qmlib.localhost/"];

export function listPicture(url: string): string {
  if (!SMALL_FORM_SCHEMES.some((scheme) => url.startsWith(scheme))) return url;
  return `${url}${url.includes("?") ? "&" : "?"}size=list`;
}
