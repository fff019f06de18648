// The target chooser: Screen, App and Window as three sides, each listing
// what is open with live pictures. Every opening is numbered so that the
// answers of an older one never land in a newer one.

import { useRef, useState } from "preact/hooks";

import {
  TargetKind,
  TargetRefusal,
  chooseTarget,
  displayPreviews,
  recordingTargets,
  switchTarget,
  windowPreviews,
} from "../commands/recorder";
import { parserOf } from "../bridge";
import { type Key, icons } from "../kit";
import { page_counted_word, page_word } from "../words";
import { type Target } from "./faces";

export interface OfferedDisplay {
  key: string;
  name: string;
  sub?: string | null;
  place: { x: number; y: number; width: number; height: number };
}
export interface OfferedApp {
  pid: number;
  name: string;
  icon?: string | null;
}
export interface OfferedWindow {
  id: number;
  pid: number;
  app: string;
  title: string | null;
}
export interface Offer {
  displays: OfferedDisplay[];
  apps: OfferedApp[];
  windows: OfferedWindow[];
}

const SIDES: readonly TargetKind[] = [TargetKind.screen, TargetKind.app, TargetKind.window];
const SIDE_WORDS: Record<TargetKind, string> = {
  screen: "tray.targetScreen",
  app: "tray.targetApp",
  window: "tray.targetWindow",
};
const EMPTY: Offer = { displays: [], apps: [], windows: [] };
const parseTargetRefusal = parserOf(TargetRefusal);

export interface ChooserState {
  open: boolean;
  side: TargetKind;
  // Null while the first listing loads: placeholders show instead.
  offer: Offer | null;
  loading: boolean;
  problem: "unread" | "unpicked" | null;
  displayPictures: Record<string, string>;
  // Each address serves its picture once: the tile of the all-displays card
  // has an address of its own.
  displayTiles: Record<string, string>;
  windowPictures: Record<Key, string>;
}

const CLOSED: ChooserState = {
  open: false,
  side: TargetKind.screen,
  offer: null,
  loading: false,
  problem: null,
  displayPictures: {},
  displayTiles: {},
  windowPictures: {},
};

export interface ChooserHooks {
  target: () => Target | null;
  alive: { readonly current: boolean };
  picked: (target: Target) => void;
  switched: (target: Target) => void;
}

export function useChooser(hooks: ChooserHooks) {
  const [state, setState] = useState<ChooserState>(CLOSED);
  const opening = useRef(0);
  const lastOffer = useRef<Offer | null>(null);
  const switching = useRef<Promise<unknown>>(Promise.resolve());
  const picking = useRef(false);

  const current = (n: number) => hooks.alive.current && n === opening.current;
  const change = (n: number, update: (s: ChooserState) => ChooserState) => {
    if (current(n)) setState(update);
  };

  const open = (asked?: TargetKind | null) => {
    const n = ++opening.current;
    const side = asked ?? hooks.target()?.kind ?? TargetKind.screen;
    const previous = lastOffer.current;
    setState({
      ...CLOSED,
      open: true,
      side,
      offer: previous ? { ...previous, windows: previous.windows.map((w) => ({ ...w, title: null })) } : null,
      loading: true,
    });
    (recordingTargets() as Promise<Offer>).then(
      (answer) => {
        if (!current(n)) return;
        const offer: Offer = { displays: answer?.displays ?? [], apps: answer?.apps ?? [], windows: answer?.windows ?? [] };
        lastOffer.current = offer;
        change(n, (s) => ({ ...s, offer, loading: false }));
        displayPreviews((picture) => {
          const p = picture as { display?: string; url?: string; tile?: string | null } | null;
          if (p?.display !== undefined && typeof p.url === "string") {
            const key = p.display as string;
            const tile = typeof p.tile === "string" ? p.tile : null;
            change(n, (s) => ({
              ...s,
              displayPictures: { ...s.displayPictures, [key]: p.url as string },
              displayTiles: tile ? { ...s.displayTiles, [key]: tile } : s.displayTiles,
            }));
          }
        }).catch(() => {});
        if (offer.windows.length > 0) {
          windowPreviews(
            offer.windows.map((w) => w.id),
            (picture) => {
              const p = picture as { id?: Key; url?: string } | null;
              if (p?.id !== undefined && typeof p.url === "string") {
                change(n, (s) => ({ ...s, windowPictures: { ...s.windowPictures, [p.id as Key]: p.url as string } }));
              }
            },
          ).catch(() => {});
        }
      },
      () => change(n, (s) => ({ ...s, offer: EMPTY, loading: false, problem: "unread" })),
    );
  };

  const close = () => {
    opening.current++;
    setState((s) => (s.open ? { ...s, open: false } : s));
  };

  // Side changes go to the engine one at a time, in the order asked.
  const switchTo = (kind: TargetKind) => {
    const n = opening.current;
    setState((s) => ({ ...s, side: kind, problem: null }));
    switching.current = switching.current.then(() =>
      (switchTarget(kind) as Promise<Target>).then(
        (answer) => {
          if (!hooks.alive.current) return;
          hooks.switched(answer);
          if (answer && answer.kind !== kind) change(n, (s) => ({ ...s, side: answer.kind }));
        },
        () => change(n, (s) => ({ ...s, side: hooks.target()?.kind ?? TargetKind.screen, problem: "unpicked" })),
      ),
    );
  };

  const pick = (choice: Record<string, unknown>) => {
    if (picking.current) return;
    picking.current = true;
    const n = opening.current;
    const side = state.side;
    (chooseTarget(choice) as Promise<Target>)
      .then(
        (target) => {
          if (!hooks.alive.current) return;
          close();
          hooks.picked(target);
        },
        (refusal) => {
          if (!current(n)) return;
          if (parseTargetRefusal(refusal) === TargetRefusal.gone) open(side);
          else setState((s) => ({ ...s, problem: "unpicked" }));
        },
      )
      .finally(() => {
        picking.current = false;
      });
  };

  return { state, open, close, switchTo, pick };
}

export type ChooserControl = ReturnType<typeof useChooser>;

function Placeholders({ side }: { side: TargetKind }) {
  const count = side === TargetKind.screen ? 1 : side === TargetKind.app ? 3 : 4;
  return (
    <>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} class={`qm-chooser__${side === TargetKind.app ? "row" : "card"} qm-chooser__placeholder`} aria-hidden="true" />
      ))}
    </>
  );
}

function ScreenSide({
  offer,
  pictures,
  tiles,
  pick,
}: {
  offer: Offer;
  pictures: Record<string, string>;
  tiles: Record<string, string>;
  pick: (c: Record<string, unknown>) => void;
}) {
  const several = offer.displays.length > 1;
  return (
    <>
      {several && (
        <button type="button" class="qm-chooser__card" onClick={() => pick({ kind: TargetKind.screen, display: null })}>
          <span class="qm-chooser__arrangement">
            {offer.displays.map((d) => (
              <span
                key={d.key}
                class="qm-chooser__tile"
                style={{ left: `${d.place.x * 100}%`, top: `${d.place.y * 100}%`, width: `${d.place.width * 100}%`, height: `${d.place.height * 100}%` }}
              >
                {tiles[d.key] && <img src={tiles[d.key]} alt="" />}
              </span>
            ))}
          </span>
          <span class="qm-chooser__name">{page_word("recording.allDisplays")}</span>
        </button>
      )}
      {offer.displays.map((d) => (
        <button
          type="button"
          key={d.key}
          class="qm-chooser__card"
          onClick={() => pick({ kind: TargetKind.screen, display: several ? d.key : null })}
        >
          <span class="qm-chooser__picture">{pictures[d.key] && <img src={pictures[d.key]} alt="" />}</span>
          <span class="qm-chooser__name">{d.name}</span>
          {d.sub && <span class="qm-chooser__sub">{d.sub}</span>}
        </button>
      ))}
    </>
  );
}

// An app shares its name with another open one: tell them apart by a window.
function appSub(app: OfferedApp, offer: Offer): string | null {
  if (!offer.apps.some((a) => a.pid !== app.pid && a.name === app.name)) return null;
  const windows = offer.windows.filter((w) => w.pid === app.pid);
  return windows[0]?.title || page_counted_word("recording.windows", windows.length);
}

function AppSide({ offer, pick }: { offer: Offer; pick: (c: Record<string, unknown>) => void }) {
  return (
    <>
      {offer.apps.map((a) => {
        const sub = appSub(a, offer);
        return (
          <button type="button" key={a.pid} class="qm-chooser__row" onClick={() => pick({ kind: TargetKind.app, pid: a.pid })}>
            {a.icon ? <img class="qm-chooser__icon" src={a.icon} alt="" /> : <icons.appWindowMac class="qm-chooser__icon" />}
            <span class="qm-chooser__name">{a.name}</span>
            {sub && <span class="qm-chooser__sub">{sub}</span>}
          </button>
        );
      })}
    </>
  );
}

function WindowSide({ offer, pictures, loading, pick }: { offer: Offer; pictures: Record<Key, string>; loading: boolean; pick: (c: Record<string, unknown>) => void }) {
  return (
    <>
      {offer.windows.map((w) => {
        const icon = offer.apps.find((a) => a.pid === w.pid)?.icon;
        const title = loading ? "" : w.title || page_word("recording.untitledWindow", { app: w.app });
        return (
          <button type="button" key={w.id} class="qm-chooser__card" data-window={w.id} onClick={() => pick({ kind: TargetKind.window, window: w.id })}>
            <span class="qm-chooser__picture">{pictures[w.id] && <img src={pictures[w.id]} alt="" />}</span>
            <span class="qm-chooser__line">
              {icon && <img class="qm-chooser__icon" src={icon} alt="" />}
              <span class="qm-chooser__name">{title}</span>
            </span>
          </button>
        );
      })}
    </>
  );
}

export function Chooser({ control }: { control: ChooserControl }) {
  const { state, switchTo, pick } = control;
  const sideButtons = useRef(new Map<TargetKind, HTMLButtonElement>());
  if (!state.open) return null;

  const onSideKey = (e: KeyboardEvent) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    const next = SIDES[(SIDES.indexOf(state.side) + step + SIDES.length) % SIDES.length];
    switchTo(next);
    sideButtons.current.get(next)?.focus();
  };

  const offer = state.offer;
  const listed =
    offer === null
      ? 0
      : state.side === TargetKind.screen
        ? offer.displays.length
        : state.side === TargetKind.app
          ? offer.apps.length
          : offer.windows.length;
  return (
    <div class="qm-chooser" data-side={state.side}>
      <div class="qm-chooser__sides" role="radiogroup" aria-label={page_word("recording.target")} onKeyDown={onSideKey}>
        {SIDES.map((side) => (
          <button
            type="button"
            key={side}
            role="radio"
            aria-checked={side === state.side}
            tabIndex={side === state.side ? 0 : -1}
            class={side === state.side ? "qm-chooser__side qm-chooser__side--on" : "qm-chooser__side"}
            ref={(b) => {
              if (b) sideButtons.current.set(side, b);
              else sideButtons.current.delete(side);
            }}
            onClick={() => side !== state.side && switchTo(side)}
          >
            {page_word(SIDE_WORDS[side])}
          </button>
        ))}
      </div>
      {state.problem && (
        <p class="qm-chooser__problem" role="alert">
          {page_word(state.problem === "unread" ? "recording.targetsUnread" : "recording.pickFailed")}
        </p>
      )}
      <div class={`qm-chooser__list qm-chooser__list--${state.side}`}>
        {offer === null ? (
          <Placeholders side={state.side} />
        ) : state.side === TargetKind.screen ? (
          <ScreenSide offer={offer} pictures={state.displayPictures} tiles={state.displayTiles} pick={pick} />
        ) : state.side === TargetKind.app ? (
          <AppSide offer={offer} pick={pick} />
        ) : (
          <WindowSide offer={offer} pictures={state.windowPictures} loading={state.loading} pick={pick} />
        )}
        {!state.loading && offer !== null && listed === 0 && state.problem !== "unread" && (
          <p class="qm-chooser__none">{page_word("recording.noneOpen")}</p>
        )}
      </div>
    </div>
  );
}
