// The kit's icons: Lucide's drawings through our own base, so every icon
// has the same view box, stroke and hiding from assistive technology.

import type { ComponentChildren, JSX } from "preact";
import {
  AppWindowMac,
  Archive,
  ArrowRight,
  BadgeCheck,
  Bug,
  Check,
  ChevronLeft,
  ChevronRight,
  ChevronsUpDown,
  CircleQuestionMark,
  Clock,
  Copy,
  CreditCard,
  Crosshair,
  Download,
  Ellipsis,
  ExternalLink,
  Eye,
  EyeOff,
  Folder,
  Heart,
  Hourglass,
  Image,
  Images,
  Info,
  KeyRound,
  Landmark,
  Languages,
  Laptop,
  Layers,
  LayoutGrid,
  Library,
  Lightbulb,
  ListPlus,
  Lock,
  LogOut,
  Mail,
  MapPin,
  Maximize2,
  Merge,
  MessageSquare,
  Minimize2,
  Minus,
  Monitor,
  Moon,
  MoveUpRight,
  Paperclip,
  Pause,
  Pencil,
  Phone,
  Play,
  Plus,
  Pointer,
  RotateCcw,
  Route,
  Search,
  Server,
  Settings,
  Sparkles,
  Square,
  Sun,
  TextAlignStart,
  TextCursor,
  Trash,
  TriangleAlert,
  Upload,
  X,
  type IconNode,
} from "lucide";

export interface IconProps {
  class?: string;
  stroke?: number;
  // The side of the icon's box in CSS pixels. An svg without a size of its
  // own takes the width of whatever holds it, so every icon carries one; a
  // style sheet may still set another.
  size?: number;
  children?: ComponentChildren;
}

export const ICON_SIZE = 16;

export function Icon({ class: extra, stroke = 1.75, size = ICON_SIZE, children }: IconProps) {
  return (
    <svg
      class={extra ? `qm-icon ${extra}` : "qm-icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={stroke}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

function drawing(node: IconNode, fill?: string): JSX.Element[] {
  return node.map(([tag, attrs], i) => {
    const Tag = tag as unknown as "path";
    return <Tag key={i} {...(attrs as Record<string, string>)} {...(fill ? { fill } : {})} />;
  });
}

export type IconComponent = (props: Omit<IconProps, "children">) => JSX.Element;

const draw =
  (node: IconNode, fill?: string): IconComponent =>
  (props) => <Icon {...props}>{drawing(node, fill)}</Icon>;

// By Lucide's names. Where the pinned Lucide renamed a drawing, the old name
// is kept here and the drawing taken under its new one.
export const LUCIDE_DRAWINGS = Object.freeze({
  "triangle-alert": TriangleAlert,
  "info": Info,
  "hourglass": Hourglass,
  "check": Check,
  "chevron-right": ChevronRight,
  "chevron-left": ChevronLeft,
  "arrow-right": ArrowRight,
  "monitor": Monitor,
  "layout-grid": LayoutGrid,
  "app-window-mac": AppWindowMac,
  "pointer": Pointer,
  "images": Images,
  "settings": Settings,
  "crosshair": Crosshair,
  "pause": Pause,
  "play": Play,
  "layers": Layers,
  "trash-2": Trash,
  "x": X,
  "external-link": ExternalLink,
  "chevrons-up-down": ChevronsUpDown,
  "rotate-ccw": RotateCcw,
  "eye": Eye,
  "eye-off": EyeOff,
  "plus": Plus,
  "minus": Minus,
  "list-plus": ListPlus,
  "upload": Upload,
  "download": Download,
  "sparkles": Sparkles,
  "route": Route,
  "search": Search,
  "log-out": LogOut,
  "library": Library,
  "ellipsis": Ellipsis,
  "pencil": Pencil,
  "maximize-2": Maximize2,
  "minimize-2": Minimize2,
  "text-cursor": TextCursor,
  "copy": Copy,
  "laptop": Laptop,
  "folder": Folder,
  "sun": Sun,
  "moon": Moon,
  "server": Server,
  "archive": Archive,
  "clock": Clock,
  "key-round": KeyRound,
  "badge-check": BadgeCheck,
  "lightbulb": Lightbulb,
  "text": TextAlignStart,
  "move-up-right": MoveUpRight,
  "square": Square,
  "languages": Languages,
  "lock": Lock,
  "circle-help": CircleQuestionMark,
  "message-square": MessageSquare,
  "bug": Bug,
  "heart": Heart,
  "paperclip": Paperclip,
  "image": Image,
  "mail": Mail,
  "phone": Phone,
  "credit-card": CreditCard,
  "landmark": Landmark,
  "map-pin": MapPin,
  "merge": Merge,
} satisfies Record<string, IconNode>);

export type LucideName = keyof typeof LUCIDE_DRAWINGS;

export const icons = Object.freeze({
  triangleAlert: draw(LUCIDE_DRAWINGS["triangle-alert"]),
  info: draw(LUCIDE_DRAWINGS["info"]),
  hourglass: draw(LUCIDE_DRAWINGS["hourglass"]),
  check: draw(LUCIDE_DRAWINGS["check"]),
  chevronRight: draw(LUCIDE_DRAWINGS["chevron-right"]),
  chevronLeft: draw(LUCIDE_DRAWINGS["chevron-left"]),
  arrowRight: draw(LUCIDE_DRAWINGS["arrow-right"]),
  monitor: draw(LUCIDE_DRAWINGS["monitor"]),
  layoutGrid: draw(LUCIDE_DRAWINGS["layout-grid"]),
  appWindowMac: draw(LUCIDE_DRAWINGS["app-window-mac"]),
  pointer: draw(LUCIDE_DRAWINGS["pointer"]),
  images: draw(LUCIDE_DRAWINGS["images"]),
  settings: draw(LUCIDE_DRAWINGS["settings"]),
  crosshair: draw(LUCIDE_DRAWINGS["crosshair"]),
  pause: draw(LUCIDE_DRAWINGS["pause"]),
  play: draw(LUCIDE_DRAWINGS["play"]),
  layers: draw(LUCIDE_DRAWINGS["layers"]),
  trash2: draw(LUCIDE_DRAWINGS["trash-2"]),
  x: draw(LUCIDE_DRAWINGS["x"]),
  externalLink: draw(LUCIDE_DRAWINGS["external-link"]),
  chevronsUpDown: draw(LUCIDE_DRAWINGS["chevrons-up-down"]),
  rotateCcw: draw(LUCIDE_DRAWINGS["rotate-ccw"]),
  eye: draw(LUCIDE_DRAWINGS["eye"]),
  eyeOff: draw(LUCIDE_DRAWINGS["eye-off"]),
  plus: draw(LUCIDE_DRAWINGS["plus"]),
  minus: draw(LUCIDE_DRAWINGS["minus"]),
  listPlus: draw(LUCIDE_DRAWINGS["list-plus"]),
  upload: draw(LUCIDE_DRAWINGS["upload"]),
  download: draw(LUCIDE_DRAWINGS["download"]),
  sparkles: draw(LUCIDE_DRAWINGS["sparkles"]),
  route: draw(LUCIDE_DRAWINGS["route"]),
  search: draw(LUCIDE_DRAWINGS["search"]),
  logOut: draw(LUCIDE_DRAWINGS["log-out"]),
  library: draw(LUCIDE_DRAWINGS["library"]),
  ellipsis: draw(LUCIDE_DRAWINGS["ellipsis"]),
  pencil: draw(LUCIDE_DRAWINGS["pencil"]),
  maximize2: draw(LUCIDE_DRAWINGS["maximize-2"]),
  minimize2: draw(LUCIDE_DRAWINGS["minimize-2"]),
  textCursor: draw(LUCIDE_DRAWINGS["text-cursor"]),
  copy: draw(LUCIDE_DRAWINGS["copy"]),
  laptop: draw(LUCIDE_DRAWINGS["laptop"]),
  folder: draw(LUCIDE_DRAWINGS["folder"]),
  sun: draw(LUCIDE_DRAWINGS["sun"]),
  moon: draw(LUCIDE_DRAWINGS["moon"]),
  server: draw(LUCIDE_DRAWINGS["server"]),
  archive: draw(LUCIDE_DRAWINGS["archive"]),
  clock: draw(LUCIDE_DRAWINGS["clock"]),
  keyRound: draw(LUCIDE_DRAWINGS["key-round"]),
  badgeCheck: draw(LUCIDE_DRAWINGS["badge-check"]),
  lightbulb: draw(LUCIDE_DRAWINGS["lightbulb"]),
  text: draw(LUCIDE_DRAWINGS["text"]),
  moveUpRight: draw(LUCIDE_DRAWINGS["move-up-right"]),
  square: draw(LUCIDE_DRAWINGS["square"]),
  languages: draw(LUCIDE_DRAWINGS["languages"]),
  lock: draw(LUCIDE_DRAWINGS["lock"]),
  circleHelp: draw(LUCIDE_DRAWINGS["circle-help"]),
  messageSquare: draw(LUCIDE_DRAWINGS["message-square"]),
  bug: draw(LUCIDE_DRAWINGS["bug"]),
  heart: draw(LUCIDE_DRAWINGS["heart"]),
  paperclip: draw(LUCIDE_DRAWINGS["paperclip"]),
  image: draw(LUCIDE_DRAWINGS["image"]),
  mail: draw(LUCIDE_DRAWINGS["mail"]),
  phone: draw(LUCIDE_DRAWINGS["phone"]),
  creditCard: draw(LUCIDE_DRAWINGS["credit-card"]),
  landmark: draw(LUCIDE_DRAWINGS["landmark"]),
  mapPin: draw(LUCIDE_DRAWINGS["map-pin"]),
  merge: draw(LUCIDE_DRAWINGS["merge"]),
  playFilled: draw(Play, "currentColor"),
  // A ring with a filled disc in its centre.
  record: (props: Omit<IconProps, "children">) => (
    <Icon {...props}>
      <circle cx="12" cy="12" r="9" />
      <circle cx="12" cy="12" r="3.5" fill="currentColor" stroke="none" />
    </Icon>
  ),
  // The rotate arrow, drawn heavier, around a filled disc.
  recapture: ({ stroke = 2, ...props }: Omit<IconProps, "children">) => (
    <Icon {...props} stroke={stroke}>
      {drawing(RotateCcw)}
      <circle cx="12" cy="12" r="3.2" fill="currentColor" stroke="none" />
    </Icon>
  ),
  // A ring with the figure 1 inside.
  numberedCallout: (props: Omit<IconProps, "children">) => (
    <Icon {...props}>
      <circle cx="12" cy="12" r="9" />
      <path d="M10.5 9.5 12.5 8v8" />
      <path d="M10.5 16h4" />
    </Icon>
  ),
});

export type IconKey = keyof typeof icons;
