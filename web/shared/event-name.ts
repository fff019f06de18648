// Events join an area and a name with "://" ("session://state"); the one
// event without an area is "appearance-changed".

export interface EventName {
  area: string;
  name: string;
}

export function joinEventName(area: string, name: string): string {
  return `${area}://${name}`;
}

export function splitEventName(event: string): EventName | null {
  const at = event.indexOf("://");
  if (at <= 0 || at + 3 >= event.length) return null;
  return { area: event.slice(0, at), name: event.slice(at + 3) };
}
