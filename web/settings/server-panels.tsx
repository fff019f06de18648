// The library server's two panels inside the library section: joining a
// server (found on the network, or another address; by invitation code or
// by asking the admin) and making an invitation for another device.

import { type ComponentChildren, type Ref } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive } from "../bridge/component";
import {
  type FoundServer,
  type JoinAsked,
  InviteRefusal,
  JoinRefusal,
  computerName,
  findServers,
  inviteServer,
  joinByInvitation,
  parseInviteRefusal,
  parsePairRefusal,
} from "../commands/app";
import { joinServer, leaveJoin, preselectServer } from "../commands/app-helpers";
import { Button, CopyButton, Section, Spinner, icons } from "../kit";
import { page_word } from "../words";

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

// A panel of the section: a way back first, Escape goes back, and the focus
// starts on its first control.
function Panel({ title, id, onBack, children }: { title: string; id: string; onBack: () => void; children?: ComponentChildren }) {
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (root.current) focusables(root.current)[0]?.focus();
  }, []);
  return (
    <div
      ref={root}
      id={id}
      class="qm-server__panel"
      role="group"
      aria-label={title}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.stopPropagation();
        onBack();
      }}
    >
      <Section
        title={
          <span class="qm-server__head">
            <button type="button" class="qm-server__back" aria-label={page_word("vorselServer.back")} title={page_word("vorselServer.back")} onClick={onBack}>
              <icons.chevronLeft />
            </button>
            {title}
          </span>
        }
      >
        {children}
      </Section>
    </div>
  );
}

// ---------------------------------------------------------------- joining

// Addresses, names and codes: no spelling help, no remembered entries.
function TextField({
  id,
  label,
  value,
  disabled,
  onInput,
  inputRef,
}: {
  id: string;
  label: string;
  value: string;
  disabled: boolean;
  onInput: (text: string) => void;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <label class="qm-server__field">
      <span>{label}</span>
      <input
        ref={inputRef}
        id={id}
        class="qm-field"
        type="text"
        value={value}
        spellcheck={false}
        autocomplete="off"
        disabled={disabled}
        onInput={(e) => onInput((e.currentTarget as HTMLInputElement).value)}
      />
    </label>
  );
}

// The words of a refused join, by the command that refused it.
const BY_CODE_WORDS: Record<string, string> = {
  badAddress: "vorselServer.badAddress",
  unreachable: "vorselServer.unreachable",
  badCode: "vorselServer.badCode",
  wrongCode: "vorselServer.wrongCode",
  nameTaken: "vorselServer.nameTaken",
  badName: "vorselServer.badName",
  notInvited: "vorselServer.notVerified",
  busy: "vorselServer.tooManyTries",
  keychain: "vorselServer.keychain",
};
const ASKED_WORDS: Record<string, string> = {
  badAddress: "vorselServer.badAddress",
  unreachable: "vorselServer.unreachable",
  nameTaken: "vorselServer.nameTaken",
  badName: "vorselServer.badName",
  notTheServer: "vorselServer.notVerified",
  busy: "vorselServer.busy",
  turnedAway: "vorselServer.turnedAway",
  ranOut: "vorselServer.ranOut",
  keychain: "vorselServer.keychain",
};

export function byCodeRefusalText(rejection: unknown): string {
  const kind = parsePairRefusal(rejection);
  return page_word((kind !== null && BY_CODE_WORDS[kind]) || "vorselServer.joinFailed");
}

// Null when nothing is to be shown: the ask was forgotten.
export function askedRefusalText(kind: string | null): string | null {
  if (kind === JoinRefusal.notAsked) return null;
  return page_word((kind !== null && ASKED_WORDS[kind]) || "vorselServer.joinFailed");
}

// The choice of the address typed in rather than a found one.
const OTHER = "";

export interface JoinStart {
  address: string;
  code: string;
}

export function JoinPanel({ start, onBack, onJoined }: { start: JoinStart | null; onBack: () => void; onJoined: (view: unknown) => void }) {
  const alive = useAlive();
  const [found, setFound] = useState<FoundServer[] | null>(null);
  // The chosen found server's address, or OTHER.
  const [choice, setChoice] = useState<string | null>(start ? OTHER : null);
  const [other, setOther] = useState(start?.address ?? "");
  const [code, setCode] = useState(start?.code ?? "");
  const [device, setDevice] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [waiting, setWaiting] = useState<JoinAsked | null>(null);
  // Each ask has its number; a cancelled one's outcome is dropped.
  const attempt = useRef(0);
  const options = useRef(new Map<string, HTMLButtonElement>());
  const otherField = useRef<HTMLInputElement>(null);

  // Asked on open and again when the window comes back: a choice still
  // found stays chosen.
  const find = () =>
    findServers().then(
      (list) => {
        if (!alive.current) return;
        const servers = Array.isArray(list) ? list.filter((s) => s && typeof s.address === "string" && s.address !== "") : [];
        setFound(servers);
        setChoice((chosen) => (chosen === OTHER ? OTHER : (preselectServer(servers, chosen) ?? OTHER)));
      },
      () => {
        if (!alive.current) return;
        setFound((known) => known ?? []);
        setChoice((chosen) => chosen ?? OTHER);
      },
    );

  useEffect(() => {
    find();
    window.addEventListener("focus", find);
    computerName().then(
      (name) => {
        // A name the user has typed meanwhile stays.
        if (alive.current && typeof name === "string") setDevice((typed) => (typed === "" ? name : typed));
      },
      () => {},
    );
    return () => {
      window.removeEventListener("focus", find);
      leaveJoin();
    };
  }, []);

  const servers = found ?? [];
  const address = choice === OTHER ? other : (choice ?? "");
  const byCode = code.trim() !== "";

  const submit = () => {
    if (busy || address.trim() === "") return;
    setProblem(null);
    setBusy(true);
    const mine = ++attempt.current;
    const current = () => alive.current && attempt.current === mine;
    if (byCode) {
      joinByInvitation(address, code.trim(), device.trim()).then(
        (view) => {
          if (!current()) return;
          setBusy(false);
          onJoined(view);
        },
        (why) => {
          if (!current()) return;
          setBusy(false);
          setProblem(byCodeRefusalText(why));
        },
      );
      return;
    }
    joinServer(address, device.trim(), (asked) => {
      if (!current()) return;
      const { serverName, code: shown } = (asked ?? {}) as Partial<JoinAsked>;
      setWaiting({ serverName: typeof serverName === "string" ? serverName : "", code: typeof shown === "string" ? shown : "" });
    }).then((outcome) => {
      if (!current()) return;
      setBusy(false);
      setWaiting(null);
      if (outcome.kind === "joined") onJoined(outcome.view);
      else if (outcome.kind === "refused") setProblem(askedRefusalText(outcome.why));
    });
  };

  const cancel = () => {
    attempt.current++;
    leaveJoin();
    setWaiting(null);
    setBusy(false);
  };

  // The found servers and the other address, one choice, moved by the arrows.
  const choices = [...servers.map((s) => s.address), OTHER];
  const onListKey = (e: KeyboardEvent) => {
    const at = Math.max(0, choices.indexOf(choice ?? OTHER));
    let next: number | null = null;
    if (e.key === "ArrowDown" || e.key === "ArrowRight") next = (at + 1) % choices.length;
    else if (e.key === "ArrowUp" || e.key === "ArrowLeft") next = (at - 1 + choices.length) % choices.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = choices.length - 1;
    if (next === null) return;
    e.preventDefault();
    setChoice(choices[next]);
    options.current.get(choices[next])?.focus();
  };
  const option = (value: string, children: ComponentChildren) => (
    <button
      key={value === OTHER ? "\u0000other" : value}
      type="button"
      role="radio"
      class={choice === value ? "qm-server__option qm-server__option--on" : "qm-server__option"}
      aria-checked={choice === value}
      tabIndex={choice === value || (choice === null && value === choices[0]) ? 0 : -1}
      data-address={value === OTHER ? undefined : value}
      data-other={value === OTHER ? "" : undefined}
      ref={(b) => {
        if (b) options.current.set(value, b);
        else options.current.delete(value);
      }}
      onClick={() => {
        setChoice(value);
        if (value === OTHER) otherField.current?.focus();
      }}
    >
      {children}
    </button>
  );

  if (waiting) {
    const digits = [...waiting.code.replace(/\s/g, "")];
    return (
      <Panel key="waiting" id="server-join" title={page_word("vorselServer.joining", { server: waiting.serverName })} onBack={onBack}>
        <div class="qm-server__waiting" data-waiting="">
          <p class="qm-server__line">{page_word("vorselServer.codeLine")}</p>
          <p class="qm-server__digits" data-code="">
            {digits.map((d, i) => (
              <span key={i} class="qm-server__digit">
                {d}
              </span>
            ))}
          </p>
          <p class="qm-server__line">
            <Spinner /> {page_word("vorselServer.waiting")}
          </p>
          <div class="qm-settings__actions">
            <Button size="xs" onClick={cancel}>
              {page_word("common.cancel")}
            </Button>
          </div>
        </div>
      </Panel>
    );
  }

  return (
    <Panel key="form" id="server-join" title={page_word("vorselServer.joinTitle")} onBack={onBack}>
      <div class="qm-server__form">
        <div class="qm-server__choices" role="radiogroup" aria-label={page_word("vorselServer.server")} onKeyDown={onListKey}>
          {found !== null && servers.length === 0 && <p class="qm-server__none">{page_word("vorselServer.noneFound")}</p>}
          {found === null && (
            <p class="qm-server__none">
              <Spinner />
            </p>
          )}
          {servers.map((s) =>
            option(
              s.address,
              <>
                <span class="qm-server__name">{typeof s.name === "string" && s.name !== "" ? s.name : s.address}</span>
                <span class="qm-server__address">{s.address}</span>
              </>,
            ),
          )}
          {option(OTHER, <span class="qm-server__name">{page_word("vorselServer.otherServer")}</span>)}
        </div>
        {choice === OTHER && (
          <TextField
            id="server-join-address"
            label={page_word("vorselServer.address")}
            value={other}
            disabled={busy}
            onInput={setOther}
            inputRef={otherField}
          />
        )}
        <TextField id="server-join-device" label={page_word("vorselServer.device")} value={device} disabled={busy} onInput={setDevice} />
        <TextField id="server-join-code" label={page_word("vorselServer.code")} value={code} disabled={busy} onInput={setCode} />
        {problem && (
          <p class="qm-server__problem" role="alert">
            {problem}
          </p>
        )}
        <div class="qm-settings__actions">
          <button
            type="button"
            id="server-join-submit"
            class="qm-btn qm-btn--primary qm-btn--xs"
            data-action={byCode ? "join" : "ask"}
            disabled={busy || address.trim() === ""}
            onClick={submit}
          >
            {busy && <Spinner />}
            {page_word(byCode ? "vorselServer.join" : "vorselServer.ask")}
          </button>
        </div>
      </div>
    </Panel>
  );
}

// ---------------------------------------------------------------- inviting

interface InvitationView {
  code: string;
  link: string;
  server: string | null;
  address: string;
  hours: number;
}

const INVITE_WORDS: Record<string, string> = {
  [InviteRefusal.notPaired]: "vorselServer.notPaired",
  [InviteRefusal.unpaired]: "vorselServer.disconnected",
  [InviteRefusal.unreachable]: "vorselServer.unreachableNow",
};

export function inviteRefusalText(rejection: unknown): string {
  const kind = parseInviteRefusal(rejection);
  return page_word((kind !== null && INVITE_WORDS[kind]) || "vorselServer.inviteFailed");
}

function Copyable({ label, text, name }: { label: string; text: string; name: string }) {
  return (
    <div class="qm-server__copyable" data-copy={name}>
      <span class="qm-server__copy-label">{label}</span>
      <span class="qm-server__copy-text">{text}</span>
      <CopyButton text={text} label={page_word("settings.copy")} />
    </div>
  );
}

export function InvitePanel({ onBack }: { onBack: () => void }) {
  const alive = useAlive();
  const [made, setMade] = useState<{ view: InvitationView } | { problem: string } | null>(null);
  useEffect(() => {
    inviteServer().then(
      (answer) => {
        if (!alive.current) return;
        const view = answer as Partial<InvitationView> | null;
        if (!view || typeof view.code !== "string") setMade({ problem: page_word("vorselServer.inviteFailed") });
        else
          setMade({
            view: {
              code: view.code,
              link: typeof view.link === "string" ? view.link : "",
              server: typeof view.server === "string" ? view.server : null,
              address: typeof view.address === "string" ? view.address : "",
              hours: typeof view.hours === "number" ? view.hours : 24,
            },
          });
      },
      (why) => {
        if (alive.current) setMade({ problem: inviteRefusalText(why) });
      },
    );
  }, []);
  return (
    <Panel id="server-invite" title={page_word("vorselSettings.inviteAction")} onBack={onBack}>
      <div class="qm-server__form" data-invitation={made === null ? "making" : "view" in made ? "made" : "refused"}>
        {made === null && (
          <p class="qm-server__line">
            <Spinner /> {page_word("vorselServer.making")}
          </p>
        )}
        {made !== null && "problem" in made && (
          <p class="qm-server__problem" role="alert">
            {made.problem}
          </p>
        )}
        {made !== null && "view" in made && (
          <>
            <Copyable name="code" label={page_word("vorselServer.code")} text={made.view.code} />
            <p class="qm-server__line">{page_word("vorselServer.inviteNote", { hours: made.view.hours })}</p>
            <Copyable name="address" label={page_word("vorselServer.address")} text={made.view.address} />
            {made.view.link !== "" && <Copyable name="link" label={page_word("vorselServer.link")} text={made.view.link} />}
          </>
        )}
      </div>
    </Panel>
  );
}
