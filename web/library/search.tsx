// The Library's search: the field that keeps what is typed to itself, and
// the search in force for the query it hands over.

import { useEffect, useRef, useState } from "preact/hooks";

import { searchLibrary } from "../commands/app";
import { page_word } from "../words";
import { type GuideEntry, type SearchHit, keyOf } from "./model";

export const SEARCH_DELAY_MS = 150;

// The search in force: its trimmed query and, once answered, the hits by key.
export interface Search {
  query: string;
  hits: Map<string, SearchHit> | null;
}

// The search in force for the query the field hands over: sent as it
// arrives, and again when the guide list changes.
export function useSearch(guides: readonly GuideEntry[] | null): Search & { ask: (query: string) => void } {
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<{ query: string; hits: Map<string, SearchHit> } | null>(null);
  const latest = useRef("");
  const send = (asked: string) => {
    latest.current = asked;
    if (asked === "") {
      setHits(null);
      return;
    }
    const record = (list: SearchHit[]) => {
      // An answer to an older query is dropped.
      if (latest.current !== asked) return;
      setHits({ query: asked, hits: new Map(list.map((h) => [keyOf(h), h])) });
    };
    (searchLibrary(asked) as Promise<SearchHit[]>).then(
      (list) => record(Array.isArray(list) ? list : []),
      () => record([]),
    );
  };
  const ask = (asked: string) => {
    setQuery(asked);
    send(asked);
  };
  const listed = useRef(guides);
  useEffect(() => {
    if (listed.current === guides) return;
    listed.current = guides;
    if (latest.current !== "") send(latest.current);
  }, [guides]);
  return { query, hits: query !== "" && hits?.query === query ? hits.hits : null, ask };
}

// The search field keeps what is typed to itself: a key redraws the field
// alone, and the page hears of the trimmed query 150 ms after the last
// change (at once when it becomes empty, so the whole list comes back
// without a wait). Escape clears it.
export function SearchField({ onQuery }: { onQuery: (query: string) => void }) {
  const [text, setText] = useState("");
  const told = useRef("");
  useEffect(() => {
    const query = text.trim();
    const tell = () => {
      if (told.current === query) return;
      told.current = query;
      onQuery(query);
    };
    if (query === "") {
      tell();
      return;
    }
    const timer = setTimeout(tell, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return (
    <input
      class="qm-library__search"
      type="search"
      aria-label={page_word("vorselLibrary.search")}
      placeholder={page_word("vorselLibrary.search")}
      value={text}
      onInput={(e) => setText((e.target as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          setText("");
        }
      }}
    />
  );
}
