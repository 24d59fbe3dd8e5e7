// Work that follows a change once the change is on the screen: it runs after
// the second frame from now, so neither the frame that shows the change nor
// the one after it waits for it. Without frames (no document) it runs soon.

/** Runs `run` once the next two frames are drawn; the returned function cancels it. */
export function afterShown(run: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      frame = 0;
      timer = setTimeout(run, 0);
    });
  });
  return () => {
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
