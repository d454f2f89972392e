// The only module that touches the shell's script interface, window.zelt. The rest of the page
// talks to the program through the object made here.

// Returns null when the page runs outside the program (no script interface).
export function connectBridge(win) {
  const api = win ? win.zelt : null;
  if (!api || typeof api.invoke !== "function") return null;
  return {
    // Resolves with the command's JSON reply, rejects with its error text.
    invoke(name, args) {
      try {
        return args === undefined ? api.invoke(name) : api.invoke(name, args);
      } catch (e) {
        return Promise.reject(e && typeof e.message === "string" ? e.message : String(e));
      }
    },
    // handler receives {event, payload}; resolves with the function that unsubscribes.
    listen: (event, handler) => api.listen(event, handler),
    // handler receives {type, paths, position}.
    onDragDrop: (handler) => api.onDragDrop(handler),
    openDialog: (options) => api.dialog.open(options),
    saveDialog: (options) => api.dialog.save(options),
    message: (text, options) => api.dialog.message(text, options),
    openUrl: (url) => api.openUrl(url),
  };
}
