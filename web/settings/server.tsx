// The library server group of the library section: the server this computer
// joined with its reach, the invitation and leaving; otherwise the join set
// by the organisation or the way to join one; and the join links the
// program was opened with.

import "./server.css";

import { type Ref, createContext } from "preact";
import { useCallback, useContext, useEffect, useRef, useState } from "preact/hooks";

import { useAlive, useSubscription } from "../bridge/component";
import {
  LostReach,
  askManagedJoinAgain,
  onJoinLink,
  onLibraryServer,
  openedJoinLink,
  rejoinManagedServer,
  unpairServer,
} from "../commands/app";
import { Button, Notice, Section, icons } from "../kit";
import { ReachLine } from "../shared/server-reach";
import { page_counted_word, page_word } from "../words";
import { type Groups } from "./groups";
import { type ManagedJoinView, type ServerGroupValue, type ServerView, readServer, serverViewOf } from "./library-reads";
import { Row } from "./rows";
import { InvitePanel, JoinPanel, type JoinStart, focusables } from "./server-panels";

const serverLabel = (server: ServerView) => server.name ?? server.address;

// A table's own entry for a name the native side sent, never an inherited one.
const entry = <T,>(table: Record<string, T>, name: string): T | undefined => (Object.hasOwn(table, name) ? table[name] : undefined);

// ---------------------------------------------------------------- join links

export interface JoinLinks {
  // A link that opens the join panel, until the panel takes it.
  pending: (JoinStart & { serial: number }) | null;
  take: () => void;
  // A link to another server while this computer is paired.
  leaveFirst: { address: string; server: string } | null;
  dismiss: () => void;
}

const NO_LINKS: JoinLinks = { pending: null, take: () => {}, leaveFirst: null, dismiss: () => {} };
export const JoinLinksContext = createContext<JoinLinks>(NO_LINKS);

// What the window hears of the server whichever section it shows: the
// pairing's changes, and the join links, taken on open and on each
// announcement. A link never joins by itself; it only fills the panel.
export function useServerEvents(groups: Groups, showLibrary: () => void): JoinLinks {
  const alive = useAlive();
  const [pending, setPending] = useState<JoinLinks["pending"]>(null);
  const [leaveFirst, setLeaveFirst] = useState<JoinLinks["leaveFirst"]>(null);
  const serial = useRef(0);

  const takeLink = useCallback(() => {
    openedJoinLink().then(
      (answer) => {
        const link = answer as { address?: unknown; code?: unknown } | null;
        if (!link || typeof link.address !== "string") return;
        const address = link.address;
        const code = typeof link.code === "string" ? link.code : "";
        readServer().then(
          ({ server, managed }) => {
            if (!alive.current || managed !== null) return;
            if (server !== null) {
              if (!server.managed && address.toLowerCase() !== server.address.toLowerCase()) {
                setLeaveFirst({ address, server: serverLabel(server) });
                showLibrary();
              }
              return;
            }
            setPending({ address, code, serial: ++serial.current });
            showLibrary();
          },
          () => {},
        );
      },
      () => {},
    );
  }, []);

  useEffect(takeLink, []);
  useSubscription(() => onJoinLink(takeLink), []);
  useSubscription(() => onLibraryServer(() => groups.read("server")), []);

  return {
    pending,
    take: () => setPending(null),
    leaveFirst,
    dismiss: () => setLeaveFirst(null),
  };
}

// ---------------------------------------------------------------- the rows

// The warning of a pairing the server no longer takes, by who made it.
const LOST_NOTES: Record<string, { own: string; managed: string }> = {
  [LostReach.unpaired]: { own: "vorselServer.disconnected", managed: "vorselServer.disconnectedManaged" },
  [LostReach.notTheServer]: { own: "vorselSettings.differentServer", managed: "vorselSettings.differentServerManaged" },
};

// The ids with changes that are not on the server, each counted once.
export function unsharedCount(server: ServerView): number {
  return new Set([...server.waiting, ...server.keptHere]).size;
}

function LeaveDialog({ server, onCancel, onLeft }: { server: ServerView; onCancel: () => void; onLeft: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [leaving, setLeaving] = useState(false);
  const alive = useAlive();
  const titleId = "server-leave-title";

  useEffect(() => {
    if (box.current) focusables(box.current)[0]?.focus();
    // Focus that wanders out of the dialog is brought back in.
    const keepIn = (e: FocusEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) focusables(box.current)[0]?.focus();
    };
    document.addEventListener("focusin", keepIn);
    return () => document.removeEventListener("focusin", keepIn);
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      e.preventDefault();
      if (!leaving) onCancel();
      return;
    }
    if (e.key !== "Tab" || !box.current) return;
    const all = focusables(box.current);
    if (all.length === 0) return;
    const first = all[0];
    const last = all[all.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  const leave = () => {
    setLeaving(true);
    unpairServer().then(
      () => alive.current && onLeft(),
      () => alive.current && onLeft(),
    );
  };
  const unshared = unsharedCount(server);
  return (
    <div class="qm-server__veil">
      <div ref={box} class="qm-server__dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} onKeyDown={onKeyDown}>
        <p class="qm-server__dialog-title" id={titleId}>
          {page_word("vorselSettings.leaveTitle", { server: serverLabel(server) })}
        </p>
        <p class="qm-server__line">{page_word("vorselSettings.leaveLine")}</p>
        {unshared > 0 && <p class="qm-server__line" data-unshared="">{page_counted_word("vorselSettings.leaveUnshared", unshared)}</p>}
        <div class="qm-settings__actions qm-server__dialog-actions">
          <Button size="xs" disabled={leaving} onClick={onCancel}>
            {page_word("common.cancel")}
          </Button>
          <Button size="xs" variant="danger" disabled={leaving} onClick={leave}>
            {page_word("vorselSettings.leaveServer")}
          </Button>
        </div>
      </div>
    </div>
  );
}

// A command that starts the join again; whatever it answers, the group reads
// again to show where things stand.
function useNudge(groups: Groups, command: () => Promise<unknown>): { busy: boolean; run: () => void } {
  const [busy, setBusy] = useState(false);
  const alive = useAlive();
  const run = () => {
    setBusy(true);
    const done = () => {
      if (alive.current) setBusy(false);
      groups.read("server");
    };
    command().then(done, done);
  };
  return { busy, run };
}

function PairedRow({
  server,
  groups,
  inviteButton,
  onInvite,
}: {
  server: ServerView;
  groups: Groups;
  inviteButton: Ref<HTMLButtonElement>;
  onInvite: () => void;
}) {
  const links = useContext(JoinLinksContext);
  const [leaving, setLeaving] = useState(false);
  const rejoin = useNudge(groups, rejoinManagedServer);
  const leaveButton = useRef<HTMLButtonElement>(null);
  const lost = entry(LOST_NOTES, server.reach);

  // The focus goes back to Leave once the dialog has gone.
  const wasLeaving = useRef(false);
  useEffect(() => {
    if (wasLeaving.current && !leaving) leaveButton.current?.focus();
    wasLeaving.current = leaving;
  }, [leaving]);
  const closeDialog = () => setLeaving(false);

  return (
    <>
      <Row
        icon={<icons.server />}
        label={
          <span class="qm-server__label" title={page_word("vorselSettings.joinedAs", { address: server.address, device: server.device })}>
            {serverLabel(server)}
          </span>
        }
        lines={
          <>
            <ReachLine reach={server.reach} class="qm-setting__sub" />
            {lost && (
              <span class="qm-setting__sub qm-setting__sub--problem" data-note="lost">
                {page_word(server.managed ? lost.managed : lost.own)}
              </span>
            )}
            {server.managed && (
              <span class="qm-setting__sub" data-note="managed">
                {page_word("vorselServer.managedBy")}
              </span>
            )}
          </>
        }
      >
        <div class="qm-settings__actions">
          {lost && server.managed && (
            <Button size="xs" disabled={rejoin.busy} onClick={rejoin.run}>
              {page_word("vorselServer.joinAgain")}
            </Button>
          )}
          {!lost && (
            <Button size="xs" buttonRef={inviteButton} onClick={onInvite}>
              {page_word("vorselSettings.inviteAction")}
            </Button>
          )}
          {!server.managed && (
            <Button size="xs" buttonRef={leaveButton} onClick={() => setLeaving(true)}>
              {page_word("vorselSettings.leave")}
            </Button>
          )}
        </div>
      </Row>
      {links.leaveFirst && !server.managed && (
        <Notice tone="warning" icon={<icons.triangleAlert />} onDismiss={links.dismiss}>
          {page_word("vorselServer.leaveFirst", links.leaveFirst)}
        </Notice>
      )}
      {leaving && (
        <LeaveDialog
          server={server}
          onCancel={closeDialog}
          onLeft={() => {
            closeDialog();
            groups.read("server");
          }}
        />
      )}
    </>
  );
}

const MANAGED_WORDS: Record<string, string> = {
  joining: "vorselServer.managedJoining",
  waiting: "vorselServer.managedWaiting",
  unreachable: "vorselServer.managedUnreachable",
  nameTaken: "vorselServer.managedNameTaken",
  turnedAway: "vorselServer.turnedAway",
  ranOut: "vorselServer.ranOut",
  failed: "vorselServer.joinFailed",
};
// The states after which the managed join has given up.
const ENDED = new Set(["nameTaken", "turnedAway", "ranOut", "failed"]);

function ManagedRow({ managed, groups }: { managed: ManagedJoinView; groups: Groups }) {
  const askAgain = useNudge(groups, askManagedJoinAgain);
  const word = entry(MANAGED_WORDS, managed.state.kind);
  return (
    <Row
      icon={<icons.server />}
      label={<span class="qm-server__label">{managed.address}</span>}
      lines={
        word && (
          <span class="qm-setting__sub" data-managed={managed.state.kind}>
            {page_word(word, { code: managed.state.code ?? "" })}
          </span>
        )
      }
    >
      {ENDED.has(managed.state.kind) && (
        <Button size="xs" disabled={askAgain.busy} onClick={askAgain.run}>
          {page_word("vorselServer.askAgain")}
        </Button>
      )}
    </Row>
  );
}

type Panel = { kind: "join"; start: JoinStart | null; serial: number } | { kind: "invite" } | null;

export function ServerGroup({ groups }: { groups: Groups }) {
  const links = useContext(JoinLinksContext);
  const value = (groups.state.server.value ?? { server: null, managed: null }) as ServerGroupValue;
  const [panel, setPanel] = useState<Panel>(null);
  const opened = useRef(0);
  const joinButton = useRef<HTMLButtonElement>(null);
  const inviteButton = useRef<HTMLButtonElement>(null);
  // Which button gets the focus back once its panel has gone.
  const refocus = useRef<"join" | "invite" | null>(null);

  // A join link opens the panel with its address and code filled in.
  useEffect(() => {
    if (links.pending === null) return;
    const { address, code } = links.pending;
    links.take();
    if (value.server === null && value.managed === null) setPanel({ kind: "join", start: { address, code }, serial: ++opened.current });
  }, [links.pending?.serial]);

  useEffect(() => {
    if (panel !== null || refocus.current === null) return;
    (refocus.current === "join" ? joinButton : inviteButton).current?.focus();
    refocus.current = null;
  }, [panel]);

  // An invitation needs the pairing; once it is gone, so is the panel.
  useEffect(() => {
    if (panel?.kind === "invite" && value.server === null) setPanel(null);
  }, [panel, value.server]);

  // Focus left behind by a pairing that went (Leave is gone) goes to Join….
  const paired = value.server !== null;
  const wasPaired = useRef(paired);
  useEffect(() => {
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (wasPaired.current && !paired && lost) joinButton.current?.focus();
    wasPaired.current = paired;
  }, [paired]);

  const back = () => {
    refocus.current = panel?.kind ?? null;
    setPanel(null);
  };

  if (panel?.kind === "join") {
    return (
      <JoinPanel
        key={panel.serial}
        start={panel.start}
        onBack={back}
        onJoined={(view) => {
          setPanel(null);
          groups.set("server", { server: serverViewOf(view), managed: null });
          groups.read("server");
        }}
      />
    );
  }
  if (panel?.kind === "invite" && value.server !== null) return <InvitePanel onBack={back} />;

  return (
    <Section title={page_word("vorselLibrary.server")}>
      {value.server !== null && (
        <PairedRow server={value.server} groups={groups} inviteButton={inviteButton} onInvite={() => setPanel({ kind: "invite" })} />
      )}
      {value.server === null && value.managed !== null && <ManagedRow managed={value.managed} groups={groups} />}
      {value.server === null && value.managed === null && (
        <Row icon={<icons.server />} label={page_word("vorselServer.notPaired")}>
          <Button size="xs" buttonRef={joinButton} onClick={() => setPanel({ kind: "join", start: null, serial: ++opened.current })}>
            {page_word("vorselSettings.joinAction")}
          </Button>
        </Row>
      )}
    </Section>
  );
}
