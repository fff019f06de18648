// The guides' cards, in their groups: drawn only where the window shows
// them, each with its cover, title, line and buttons, and a card that
// leaves fading at its place.

import { useMemo } from "preact/hooks";

import { presentGuide } from "../commands/app";
import { Button, motionMs, usePresence } from "../kit";
import { listPicture } from "../shared/list-picture";
import { page_counted_word, page_word } from "../words";
import { type GridGroup, VirtualGrid } from "./grid";
import { type Group, type GuideEntry, type SearchHit, dayAndTime, keyOf } from "./model";

// Removed cards fade out over this long.
export const CARD_FADE_MS = 160;

export interface GroupsProps {
  groups: Group[];
  card: (guide: GuideEntry) => CardParts;
  hits: Map<string, SearchHit> | null;
  standing: (guide: GuideEntry) => string | null;
  chosen: ReadonlySet<string>;
  selecting: boolean;
  onPick: (key: string, event: MouseEvent) => void;
  onClear: () => void;
  scroller: () => HTMLElement | null;
}

interface Placed {
  group: string | null;
  guide: GuideEntry;
}

// The cards of every group, drawn only where the window shows them; a card
// that leaves stays at its place while it fades.
export function Groups({ groups, onClear, scroller, hits, standing, chosen, selecting, onPick, card }: GroupsProps) {
  const placed = useMemo(() => groups.flatMap((group) => group.guides.map((guide): Placed => ({ group: group.name, guide }))), [groups]);
  const entries = usePresence(placed, (p) => keyOf(p.guide), motionMs(CARD_FADE_MS));
  // In the order of the groups; a group whose last card is fading keeps
  // its heading until the card is gone.
  const byGroup = new Map<string | null, GridGroup<GuideEntry>>();
  for (const { key, item, presence } of entries) {
    let group = byGroup.get(item.group);
    if (!group) byGroup.set(item.group, (group = { name: item.group, entries: [] }));
    group.entries.push({ key: String(key), item: item.guide, presence });
  }
  return (
    <VirtualGrid
      groups={[...byGroup.values()]}
      scroller={scroller}
      onClick={(e) => {
        // A click on empty space clears the choice.
        if (!(e.target as Element).closest(".qm-card")) onClear();
      }}
      card={({ key, item: g, presence }) =>
        presence === "going" ? (
          <Card key={key} guide={g} hit={null} standing={standing(g)} chosen={false} selecting={selecting} presence={presence} onPick={() => {}} parts={{ menu: null, rename: null, onMenu: () => {} }} />
        ) : (
          <Card key={key} guide={g} hit={hits?.get(key) ?? null} standing={standing(g)} chosen={chosen.has(key)} selecting={selecting} presence={presence} onPick={onPick} parts={card(g)} />
        )
      }
    />
  );
}

// A card's faces laid out, unseen, with the page's first frame, while the
// guide list is on its way: the web view finds the title's, the line's and
// the buttons' fonts the first time it meets each of them, which costs it
// about as much as drawing the first screen of cards, and would otherwise
// fall between the list's arrival and the first cards.
export function CardFaces() {
  return (
    <div class="qm-library__faces" aria-hidden="true">
      <h3 class="qm-card__title">{page_word("vorselLibrary.allGuides")}</h3>
      <p class="qm-card__meta">{`${page_counted_word("vorselLibrary.steps", 2)} · ${dayAndTime(Date.now())}`}</p>
      <Button size="sm">{page_word("vorselLibrary.view")}</Button>
    </div>
  );
}

export interface CardParts {
  menu: preact.ComponentChildren;
  rename: preact.ComponentChildren;
  onMenu: () => void;
}

function Card({
  guide,
  hit,
  standing,
  chosen,
  selecting,
  presence,
  onPick,
  parts,
}: {
  parts: CardParts;
  guide: GuideEntry;
  hit: SearchHit | null;
  standing: string | null;
  chosen: boolean;
  selecting: boolean;
  presence: "there" | "come" | "going";
  onPick: (key: string, event: MouseEvent) => void;
}) {
  const title = guide.unreadable ? page_word("vorselLibrary.unreadable") : guide.title;
  const meta = hit?.step
    ? page_word("vorselLibrary.stepHit", { number: hit.step.number, title: hit.step.title })
    : `${page_counted_word("vorselLibrary.steps", guide.steps)} · ${dayAndTime(guide.savedAt)}`;
  return (
    <li
      class={`qm-card${chosen ? " qm-card--chosen" : ""}${parts.menu ? " qm-card--menu" : ""}${presence === "there" ? "" : ` qm-card--${presence}`}`}
      data-key={keyOf(guide)}
      aria-selected={chosen}
      aria-hidden={presence === "going" ? true : undefined}
      onClick={(e) => {
        if ((e.target as Element).closest("button")) return;
        onPick(keyOf(guide), e);
      }}
      onDblClick={(e) => {
        if (guide.unreadable || selecting || (e.target as Element).closest("button")) return;
        void presentGuide(guide.library, guide.id).catch(() => {});
      }}
    >
      <div class="qm-card__cover">{guide.cover && <img src={listPicture(guide.cover)} alt="" decoding="async" />}</div>
      {guide.translation && (
        <span class="qm-card__badge" title={page_word("vorselLibrary.translated", { language: guide.translation.language, from: guide.translation.from })}>
          {guide.translation.language}
        </span>
      )}
      {parts.rename ?? <h3 class="qm-card__title">{title}</h3>}
      <p class="qm-card__meta">
        {meta}
        {standing && <span class="qm-card__standing"> · {standing}</span>}
      </p>
      {!guide.unreadable && (
        <Button size="sm" label={`${page_word("vorselLibrary.view")} ${title}`} onClick={() => void presentGuide(guide.library, guide.id).catch(() => {})}>
          {page_word("vorselLibrary.view")}
        </Button>
      )}
      <Button size="sm" variant="quiet" label={page_word("vorselLibrary.actions", { title })} onClick={parts.onMenu}>
        ⋯
      </Button>
      {parts.menu}
    </li>
  );
}
