// The page state: one plain object per page load. Screens change it and then ask for the redraws
// they need; nothing redraws by itself.

export function createState() {
  return {
    boot: null, // the reply of get_boot_info
    settings: null, // the page's copy of the settings, sent whole with set_settings
    meInfo: null, // {user, usage} from me, or {user} from login; null when signed out
    voices: [],
    docs: [],
    categories: [],
    cloudDocs: [],
    currentCat: "all", // "all", "none" or a category id
    doc: null, // the document open in the reader
    curChunk: 0,
    playing: false,
    loadingChunk: false,
    audioDlProg: new Map(), // document id -> last "audio-download-progress" payload
    skHeadersOnOpen: true,
    settingsTab: "speech", // the settings tab last shown; kept while the page lives
    artifactSlugs: null, // slugs of the speech rules last drawn; null until the box is first drawn
    audio: null, // the page's audio element, taken when the boot starts
  };
}
